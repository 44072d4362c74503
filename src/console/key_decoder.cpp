#include "console/key_decoder.h"

#include <array>
#include <optional>
#include <string_view>

#include "console/cp437.h"

namespace zb {

namespace {

constexpr unsigned char kEsc = 0x1B;

// PC scan codes of each host key, plain and with one modifier; 0 where the
// PC keyboard has no code the poll accepts (those keys are dropped). Shift
// with a cursor key gives the plain key's code, as on the PC.
struct KeyCodes {
  HostKey key;
  std::uint8_t plain, shift, ctrl, alt;
};
// clang-format off
constexpr std::array<KeyCodes, 23> kKeyCodes = {{
    {HostKey::F1, 59, 84, 94, 104},
    {HostKey::F2, 60, 85, 95, 105},
    {HostKey::F3, 61, 86, 96, 106},
    {HostKey::F4, 62, 87, 97, 107},
    {HostKey::F5, 63, 88, 98, 108},
    {HostKey::F6, 64, 89, 99, 109},
    {HostKey::F7, 65, 90, 100, 110},
    {HostKey::F8, 66, 91, 101, 111},
    {HostKey::F9, 67, 92, 102, 112},
    {HostKey::F10, 68, 93, 103, 113},
    {HostKey::F11, 133, 135, 137, 139},
    {HostKey::F12, 134, 136, 138, 140},
    {HostKey::Up, 72, 72, 0, 0},
    {HostKey::Down, 80, 80, 0, 0},
    {HostKey::Left, 75, 75, 115, 0},
    {HostKey::Right, 77, 77, 116, 0},
    {HostKey::Home, 71, 71, 119, 0},
    {HostKey::End, 79, 79, 117, 0},
    {HostKey::PgUp, 73, 73, 132, 0},
    {HostKey::PgDn, 81, 81, 118, 0},
    {HostKey::Ins, 82, 82, 0, 0},
    {HostKey::Del, 83, 83, 0, 0},
    {HostKey::BackTab, 15, 15, 0, 0},
}};
// clang-format on

// Alt with a letter: the scan code of the letter's key (rows Q..P, A..L,
// Z..M of the PC keyboard), indexed from 'a'.
constexpr std::array<std::uint8_t, 26> kLetterScan = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};
// Alt with the top row 1..9, 0, -, = gives 120..131.
constexpr std::string_view kTopRow = "1234567890-=";
constexpr std::uint8_t kAltTopRowFirstScan = 120;

// CSI n ~ (VT220, xterm, Linux console, rxvt): the key of each number. The
// Linux console and rxvt send Shift-F3..Shift-F10 as numbers of their own
// (their Shift-F1 and Shift-F2 are the same as F11 and F12).
struct VtNumber {
  int number;
  HostKey key;
  Modifier implied;
};
constexpr std::array<VtNumber, 28> kVtNumbers = {{
    {1, HostKey::Home, Modifier::None}, {2, HostKey::Ins, Modifier::None},
    {3, HostKey::Del, Modifier::None},  {4, HostKey::End, Modifier::None},
    {5, HostKey::PgUp, Modifier::None}, {6, HostKey::PgDn, Modifier::None},
    {7, HostKey::Home, Modifier::None}, {8, HostKey::End, Modifier::None},
    {11, HostKey::F1, Modifier::None},  {12, HostKey::F2, Modifier::None},
    {13, HostKey::F3, Modifier::None},  {14, HostKey::F4, Modifier::None},
    {15, HostKey::F5, Modifier::None},  {17, HostKey::F6, Modifier::None},
    {18, HostKey::F7, Modifier::None},  {19, HostKey::F8, Modifier::None},
    {20, HostKey::F9, Modifier::None},  {21, HostKey::F10, Modifier::None},
    {23, HostKey::F11, Modifier::None}, {24, HostKey::F12, Modifier::None},
    {25, HostKey::F3, Modifier::Shift}, {26, HostKey::F4, Modifier::Shift},
    {28, HostKey::F5, Modifier::Shift}, {29, HostKey::F6, Modifier::Shift},
    {31, HostKey::F7, Modifier::Shift}, {32, HostKey::F8, Modifier::Shift},
    {33, HostKey::F9, Modifier::Shift}, {34, HostKey::F10, Modifier::Shift},
}};

// CSI [1;m]X and SS3 [m]X: the key of each final letter.
struct FinalLetter {
  char final;
  HostKey key;
};
constexpr std::array<FinalLetter, 10> kFinalLetters = {{
    {'A', HostKey::Up},
    {'B', HostKey::Down},
    {'C', HostKey::Right},
    {'D', HostKey::Left},
    {'H', HostKey::Home},
    {'F', HostKey::End},
    {'P', HostKey::F1},
    {'Q', HostKey::F2},
    {'R', HostKey::F3},
    {'S', HostKey::F4},
}};
// rxvt's lower-case forms: CSI a..d are Shift with the arrows, SS3 a..d
// Ctrl with the arrows.
constexpr std::array<FinalLetter, 4> kRxvtArrows = {{
    {'a', HostKey::Up},
    {'b', HostKey::Down},
    {'c', HostKey::Right},
    {'d', HostKey::Left},
}};

template <typename Table>
auto find_final(const Table& table, char final) -> std::optional<HostKey> {
  for (const auto& row : table) {
    if (row.final == final) return row.key;
  }
  return std::nullopt;
}

DecodeResult key(KeyText k) { return {DecodeResult::Kind::Key, std::move(k)}; }
DecodeResult dropped() { return {DecodeResult::Kind::Dropped, {}}; }
DecodeResult key_or_dropped(KeyText k) { return k.empty() ? dropped() : key(std::move(k)); }
DecodeResult host_key(HostKey k, Modifier m) { return key_or_dropped(extended_key(k, m)); }

// The parameters of a sequence: at most two decimal numbers split by ';',
// -1 where one is left out.
struct Params {
  int first = -1;
  int second = -1;
  bool valid = true;
};

Params parse_params(std::string_view text) {
  // A number above this is no key's; it also keeps the value in range.
  constexpr int kMaxParam = 9999;
  Params p;
  int* slot = &p.first;
  for (char c : text) {
    if (c == ';') {
      if (slot == &p.second) return Params{-1, -1, false};
      slot = &p.second;
    } else if (c >= '0' && c <= '9') {
      *slot = (*slot < 0 ? 0 : *slot) * 10 + (c - '0');
      if (*slot > kMaxParam) return Params{-1, -1, false};
    } else {
      return Params{-1, -1, false};  // private markers ('?', '>', ...): no key
    }
  }
  return p;
}

DecodeResult csi_key(std::string_view params_text, char final) {
  const Params p = parse_params(params_text);
  if (!p.valid) return dropped();
  if (final == '~' || final == '^' || final == '$' || final == '@') {
    const VtNumber* vt = nullptr;
    for (const VtNumber& row : kVtNumbers) {
      if (row.number == p.first) vt = &row;
    }
    if (vt == nullptr) return dropped();
    Modifier m = xterm_modifier(p.second);
    if (final != '~') {  // rxvt: the final byte is the modifier
      if (p.second != -1) return dropped();
      m = final == '^' ? Modifier::Ctrl : final == '$' ? Modifier::Shift : Modifier::Other;
    }
    if (vt->implied != Modifier::None) {
      if (m != Modifier::None) return dropped();
      m = vt->implied;
    }
    return host_key(vt->key, m);
  }
  if (p.first != -1 && p.first != 1) return dropped();
  if (final == 'Z') return host_key(HostKey::BackTab, xterm_modifier(p.second));
  if (auto k = find_final(kFinalLetters, final)) return host_key(*k, xterm_modifier(p.second));
  if (auto k = find_final(kRxvtArrows, final); k && p.first == -1) {
    return host_key(*k, Modifier::Shift);
  }
  return dropped();
}

DecodeResult ss3_key(std::string_view params_text, char final) {
  const Params p = parse_params(params_text);
  if (!p.valid) return dropped();
  // Old xterms put the modifier alone (ESC O 5 P), newer ones as 1;m.
  int modifier = p.second;
  if (p.second == -1) {
    modifier = p.first;
  } else if (p.first != 1) {
    return dropped();
  }
  if (auto k = find_final(kFinalLetters, final)) return host_key(*k, xterm_modifier(modifier));
  if (modifier != -1) return dropped();
  if (auto k = find_final(kRxvtArrows, final)) return host_key(*k, Modifier::Ctrl);
  if (final == 'M') return key("\r");  // the keypad's Enter in application mode
  return dropped();
}

// ESC followed by `byte`: Alt with that key.
DecodeResult alt_key(unsigned char byte) {
  unsigned char c = byte;
  if (c >= 'A' && c <= 'Z') c = static_cast<unsigned char>(c - 'A' + 'a');
  if (c >= 'a' && c <= 'z') return key(scan_key(kLetterScan[c - 'a']));
  if (auto at = kTopRow.find(static_cast<char>(c)); at != std::string_view::npos) {
    return key(scan_key(static_cast<std::uint8_t>(kAltTopRowFirstScan + at)));
  }
  return dropped();  // Alt with punctuation, Enter, Backspace, ...: no code
}

}  // namespace

KeyText scan_key(std::uint8_t scan_code) { return KeyText{'\0', static_cast<char>(scan_code)}; }

Modifier xterm_modifier(int m) {
  switch (m) {
    case -1:
    case 1: return Modifier::None;
    case 2: return Modifier::Shift;
    case 3: return Modifier::Alt;
    case 5: return Modifier::Ctrl;
    default: return Modifier::Other;
  }
}

KeyText extended_key(HostKey k, Modifier m) {
  for (const KeyCodes& row : kKeyCodes) {
    if (row.key != k) continue;
    std::uint8_t scan = 0;
    switch (m) {
      case Modifier::None: scan = row.plain; break;
      case Modifier::Shift: scan = row.shift; break;
      case Modifier::Ctrl: scan = row.ctrl; break;
      case Modifier::Alt: scan = row.alt; break;
      case Modifier::Other: scan = 0; break;
    }
    return scan == 0 ? KeyText{} : scan_key(scan);
  }
  return {};
}

const char* extended_key_name(std::uint8_t scan_code) {
  // The highest scan code with a KeyText (Alt-F12).
  constexpr std::size_t kLastScan = 140;
  static const std::array<std::string, kLastScan + 1> names = [] {
    std::array<std::string, kLastScan + 1> n{};
    n[3] = "Ctrl-2";
    n[15] = "Shift-Tab";
    for (char c = 'a'; c <= 'z'; ++c) {
      n[kLetterScan[c - 'a']] = std::string("Alt-") + static_cast<char>(c - 'a' + 'A');
    }
    for (std::size_t i = 0; i < kTopRow.size(); ++i) {
      n[kAltTopRowFirstScan + i] = std::string("Alt-") + kTopRow[i];
    }
    n[114] = "Ctrl-PrtSc";
    const char* names_of[] = {"F1",   "F2",  "F3",   "F4",   "F5",  "F6",   "F7",       "F8",
                              "F9",   "F10", "F11",  "F12",  "Up",  "Down", "Left",     "Right",
                              "Home", "End", "PgUp", "PgDn", "Ins", "Del",  "Shift-Tab"};
    for (const KeyCodes& row : kKeyCodes) {
      const std::string base = names_of[static_cast<int>(row.key)];
      // Only the plain code names the key alone; Shift with a cursor key
      // shares it.
      if (n[row.plain].empty()) n[row.plain] = base;
      if (row.shift != row.plain) n[row.shift] = "Shift-" + base;
      if (row.ctrl != 0) n[row.ctrl] = "Ctrl-" + base;
      if (row.alt != 0) n[row.alt] = "Alt-" + base;
    }
    return n;
  }();
  if (scan_code > kLastScan || names[scan_code].empty()) return nullptr;
  return names[scan_code].c_str();
}

KeyDecoder::KeyDecoder(std::vector<KeySequence> terminal_keys) {
  for (KeySequence& s : terminal_keys) {
    if (s.bytes.size() >= 2 && s.bytes.size() <= kMaxSequenceBytes &&
        static_cast<unsigned char>(s.bytes[0]) == kEsc) {
      terminal_keys_.push_back(std::move(s));
    }
  }
}

std::size_t KeyDecoder::held_bytes() const {
  switch (state_) {
    case State::Ground:
    case State::Skip: return 0;
    case State::Escape: return seq_.size();
    case State::Utf8:
      return static_cast<std::size_t>(utf8_length_ - utf8_left_) + (utf8_alt_ ? 1 : 0);
  }
  return 0;
}

void KeyDecoder::reset() {
  state_ = State::Ground;
  seq_.clear();
  code_point_ = 0;
  utf8_left_ = 0;
  utf8_length_ = 0;
  utf8_alt_ = false;
}

DecodeResult KeyDecoder::done(DecodeResult r) {
  reset();
  return r;
}

const KeySequence* KeyDecoder::terminal_match() const {
  for (const KeySequence& s : terminal_keys_) {
    if (s.bytes == seq_) return &s;
  }
  return nullptr;
}

bool KeyDecoder::terminal_prefix() const {
  for (const KeySequence& s : terminal_keys_) {
    if (s.bytes.size() > seq_.size() && s.bytes.compare(0, seq_.size(), seq_) == 0) return true;
  }
  return false;
}

DecodeResult KeyDecoder::feed(unsigned char byte) {
  switch (state_) {
    case State::Ground: return ground(byte);
    case State::Utf8: return utf8(byte);
    case State::Escape: return escape(byte);
    case State::Skip: return skip(byte);
  }
  return dropped();
}

DecodeResult KeyDecoder::skip(unsigned char byte) {
  if (byte >= 0x20 && byte <= 0x3F) return {};
  if (byte >= 0x40 && byte <= 0x7E) return done(dropped());
  reset();
  return ground(byte);
}

DecodeResult KeyDecoder::ground(unsigned char byte) {
  if (byte == kEsc) {
    state_ = State::Escape;
    seq_.assign(1, static_cast<char>(kEsc));
    return {};
  }
  // Ctrl-Space and Ctrl-2 send NUL; the PC gives Ctrl-2 as an extended key.
  constexpr std::uint8_t kCtrl2Scan = 3;
  if (byte == 0) return key(scan_key(kCtrl2Scan));
  // Terminals send DEL for the Backspace key; the PC's Backspace is 8.
  if (byte == 0x7F) return key("\b");
  if (byte < 0x80) return key(KeyText(1, static_cast<char>(byte)));
  return start_utf8(byte, false);
}

DecodeResult KeyDecoder::start_utf8(unsigned char lead, bool alt) {
  if (lead >= 0xC2 && lead <= 0xDF) {
    utf8_length_ = 2;
    code_point_ = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    utf8_length_ = 3;
    code_point_ = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    utf8_length_ = 4;
    code_point_ = lead & 0x07;
  } else {
    return done(dropped());  // a stray continuation byte or no UTF-8 at all
  }
  state_ = State::Utf8;
  seq_.clear();
  utf8_left_ = utf8_length_ - 1;
  utf8_alt_ = alt;
  return {};
}

DecodeResult KeyDecoder::utf8(unsigned char byte) {
  if ((byte & 0xC0) != 0x80) {
    // The character broke off: it is dropped, and this byte starts afresh.
    reset();
    return ground(byte);
  }
  code_point_ = (code_point_ << 6) | (byte & 0x3F);
  if (--utf8_left_ > 0) return {};
  // The smallest code point each length may carry (longer forms are not
  // UTF-8), the last code point, and the surrogates, which are no
  // characters.
  constexpr std::array<char32_t, 5> kMinOfLength = {0, 0, 0x80, 0x800, 0x10000};
  const char32_t cp = code_point_;
  const bool valid =
      cp >= kMinOfLength[utf8_length_] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
  const bool alt = utf8_alt_;
  reset();
  if (!valid || alt) return dropped();  // Alt with a character has no code
  const auto code = cp437_from_unicode(cp);
  // 253 is dropped by the poll itself, whichever key typed it.
  constexpr unsigned char kDroppedCode = 253;
  if (!code || *code == kDroppedCode) return dropped();
  return key(KeyText(1, static_cast<char>(*code)));
}

DecodeResult KeyDecoder::escape(unsigned char byte) {
  if (seq_.size() == 1) {
    if (byte == kEsc) return key("\x1b");             // the first of two Escapes; the second waits
    if (byte >= 0x80) return start_utf8(byte, true);  // Alt with a character; it clears seq_
  }
  seq_ += static_cast<char>(byte);
  const KeySequence* match = terminal_match();
  const bool longer = terminal_prefix();
  if (match && !longer) return done(key_or_dropped(match->key));
  if (longer) return {};
  if (seq_.size() == 2) {
    if (byte == '[' || byte == 'O') return {};
    return done(alt_key(byte));
  }
  if (byte < 0x20 || byte >= 0x7F) {
    // No sequence holds a control byte: the held bytes are dropped and
    // this byte is read afresh (it may start the next sequence).
    reset();
    return ground(byte);
  }
  if (seq_.size() > kMaxSequenceBytes) {
    // Too long to be a key: passed over to its end without holding it.
    seq_.clear();
    state_ = State::Skip;
    return skip(byte);
  }
  const bool csi = seq_[1] == '[';
  // The Linux console's F1..F5: ESC [ [ A..E.
  if (csi && seq_.size() == 3 && byte == '[') return {};
  if (csi && seq_[2] == '[') {
    if (byte >= 'A' && byte <= 'E') {
      return done(host_key(static_cast<HostKey>(static_cast<int>(HostKey::F1) + (byte - 'A')),
                           Modifier::None));
    }
    return done(dropped());
  }
  // A final byte ends a sequence; rxvt also ends its Shift forms with '$'.
  const bool final = (byte >= 0x40 && byte <= 0x7E) || (csi && byte == '$');
  if (!final) return {};
  const std::string_view params(seq_.data() + 2, seq_.size() - 3);
  const char f = static_cast<char>(byte);
  return done(csi ? csi_key(params, f) : ss3_key(params, f));
}

DecodeResult KeyDecoder::timeout() {
  switch (state_) {
    case State::Ground: return {};
    case State::Utf8:
    case State::Skip: return done(dropped());
    case State::Escape:
      if (const KeySequence* match = terminal_match()) return done(key_or_dropped(match->key));
      if (seq_.size() == 1) return done(key("\x1b"));
      // ESC [ and ESC O on their own are Alt-[ (no code) and Alt-O.
      if (seq_.size() == 2) return done(alt_key(static_cast<unsigned char>(seq_[1])));
      return done(dropped());
  }
  return dropped();
}

}  // namespace zb
