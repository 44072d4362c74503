#include "host/web/web_keys.h"

#include <array>
#include <string_view>

#include "console/cp437.h"
#include "console/key_decoder.h"

namespace zb {

namespace {

constexpr char kEsc = '\x1b';

// The named keys with the sequence an xterm sends: CSI <number> ~ (SS3 or
// CSI <final> where the number is 0). With modifiers the number gets
// ";<1 + Shift 1 + Alt 2 + Ctrl 4>", and the SS3 forms become CSI 1;m.
struct NamedKey {
  std::string_view name;
  int number;  // 0: a final-letter key
  char final;
  bool ss3;  // unmodified it is sent as SS3 (ESC O), as xterm does for F1..F4
};
constexpr std::array<NamedKey, 22> kNamedKeys = {{
    {"F1", 0, 'P', true},         {"F2", 0, 'Q', true},         {"F3", 0, 'R', true},
    {"F4", 0, 'S', true},         {"F5", 15, '~', false},       {"F6", 17, '~', false},
    {"F7", 18, '~', false},       {"F8", 19, '~', false},       {"F9", 20, '~', false},
    {"F10", 21, '~', false},      {"F11", 23, '~', false},      {"F12", 24, '~', false},
    {"ArrowUp", 0, 'A', false},   {"ArrowDown", 0, 'B', false}, {"ArrowRight", 0, 'C', false},
    {"ArrowLeft", 0, 'D', false}, {"Home", 0, 'H', false},      {"End", 0, 'F', false},
    {"Insert", 2, '~', false},    {"Delete", 3, '~', false},    {"PageUp", 5, '~', false},
    {"PageDown", 6, '~', false},
}};

// Keys that send one byte of their own; Alt puts ESC before it.
struct PlainKey {
  std::string_view name;
  char byte;
};
constexpr std::array<PlainKey, 4> kPlainKeys = {{
    {"Enter", '\r'},
    {"Escape", kEsc},
    {"Backspace", '\x7f'},
    {"Tab", '\t'},
}};

// Ctrl with a character: the control code xterm sends (letters and
// @ [ \ ] ^ _ as their codes, the digit row's 2..8 as the PC's old
// shortcuts for them); -1 where the character is sent as it stands.
int control_code(char32_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<int>(c - 'a' + 1);
  if (c >= '@' && c <= '_') return static_cast<int>(c - '@');
  switch (c) {
    case ' ':
    case '2': return 0;
    case '3': return 0x1b;
    case '4': return 0x1c;
    case '5': return 0x1d;
    case '6': return 0x1e;
    case '7':
    case '/':
    case '-': return 0x1f;
    case '8':
    case '?': return 0x7f;
    default: return -1;
  }
}

// The one code point of `s` (UTF-8), or nothing when it holds more or less.
bool single_code_point(std::string_view s, char32_t& out) {
  if (s.empty()) return false;
  const auto lead = static_cast<unsigned char>(s[0]);
  const std::size_t length = lead < 0x80    ? 1
                             : lead >= 0xF0 ? 4
                             : lead >= 0xE0 ? 3
                             : lead >= 0xC0 ? 2
                                            : 0;
  if (length == 0 || s.size() != length) return false;
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i)
    cp = (cp << 6) | (static_cast<unsigned char>(s[i]) & 0x3F);
  out = cp;
  return true;
}

}  // namespace

std::string xterm_bytes(const WebKey& k) {
  const int modifier = 1 + (k.shift ? 1 : 0) + (k.alt ? 2 : 0) + (k.ctrl ? 4 : 0);
  for (const NamedKey& n : kNamedKeys) {
    if (n.name != k.key) continue;
    std::string out(1, kEsc);
    if (modifier == 1) {
      out += n.ss3 ? 'O' : '[';
      if (n.number != 0) out += std::to_string(n.number);
    } else {
      out += '[';
      out += std::to_string(n.number == 0 ? 1 : n.number);
      out += ';';
      out += std::to_string(modifier);
    }
    out += n.final;
    return out;
  }
  if (k.key == "Tab" && k.shift) return "\x1b[Z";
  for (const PlainKey& p : kPlainKeys) {
    if (p.name != k.key) continue;
    std::string out;
    if (k.alt) out += kEsc;
    out += p.byte;
    return out;
  }
  char32_t c = 0;
  if (!single_code_point(k.key, c)) return {};  // "Shift", "Dead", "Unidentified", ...
  std::string out;
  if (k.alt) out += kEsc;
  if (k.ctrl) {
    if (const int code = control_code(c); code >= 0) {
      out += static_cast<char>(code);
      return out;
    }
  }
  append_utf8(out, c);
  return out;
}

std::vector<KeyText> web_key_texts(const WebKey& key) {
  KeyDecoder decoder;
  std::vector<KeyText> texts;
  for (char b : xterm_bytes(key)) {
    const DecodeResult r = decoder.feed(static_cast<unsigned char>(b));
    if (r.kind == DecodeResult::Kind::Key) texts.push_back(r.key);
  }
  // A lone Escape (or Alt with a key that sends nothing more) is only
  // complete once no byte follows, as on a terminal after its short quiet.
  if (decoder.pending()) {
    const DecodeResult r = decoder.timeout();
    if (r.kind == DecodeResult::Kind::Key) texts.push_back(r.key);
  }
  return texts;
}

}  // namespace zb
