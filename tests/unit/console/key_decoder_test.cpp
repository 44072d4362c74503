// The key decoder against scripted byte sequences: every terminal form it
// knows, what it drops, and how a lone Escape is settled.
#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace zb {
namespace {

KeyText K(int scan) { return scan_key(static_cast<std::uint8_t>(scan)); }
KeyText C(int code) { return KeyText(1, static_cast<char>(code)); }

// Feeds each burst, then reports the quiet after it (the Escape timeout, or
// the end of the input); collects the keys in order.
std::vector<KeyText> decode(KeyDecoder& d, const std::vector<std::string>& bursts) {
  std::vector<KeyText> keys;
  auto take = [&keys](const DecodeResult& r) {
    if (r.kind == DecodeResult::Kind::Key) keys.push_back(r.key);
  };
  for (const std::string& burst : bursts) {
    for (char c : burst) take(d.feed(static_cast<unsigned char>(c)));
    take(d.timeout());
  }
  return keys;
}

struct Case {
  const char* what;
  std::vector<std::string> bursts;  // a quiet (timeout) follows each burst
  std::vector<KeyText> keys;
};

// clang-format off
const std::vector<Case> kCases = {
    // Function keys, xterm and VT220 forms.
    {"F1-F4 xterm SS3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {K(59), K(60), K(61), K(62)}},
    {"F5-F10 VT220", {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~"},
     {K(63), K(64), K(65), K(66), K(67), K(68)}},
    {"F11 F12", {"\x1b[23~\x1b[24~"}, {K(133), K(134)}},
    {"F1-F4 VT220 numbers", {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"}, {K(59), K(60), K(61), K(62)}},
    {"F1-F5 Linux console", {"\x1b[[A\x1b[[B\x1b[[C\x1b[[D\x1b[[E"},
     {K(59), K(60), K(61), K(62), K(63)}},
    // Modified function keys.
    {"Shift-F1 xterm", {"\x1b[1;2P"}, {K(84)}},
    {"Ctrl-F5 xterm", {"\x1b[15;5~"}, {K(98)}},
    {"Alt-F4 xterm", {"\x1b[1;3S"}, {K(107)}},
    {"Shift Ctrl Alt F10", {"\x1b[21;2~\x1b[21;5~\x1b[21;3~"}, {K(93), K(103), K(113)}},
    {"Shift Ctrl Alt F11 F12", {"\x1b[23;2~\x1b[24;2~\x1b[23;5~\x1b[24;5~\x1b[23;3~\x1b[24;3~"},
     {K(135), K(136), K(137), K(138), K(139), K(140)}},
    {"Shift-F1 old xterm SS3 modifier", {"\x1bO2P"}, {K(84)}},
    {"Ctrl-F1 SS3 1;m", {"\x1bO1;5P"}, {K(94)}},
    {"Shift-F3 Shift-F10 Linux/rxvt numbers", {"\x1b[25~\x1b[34~"}, {K(86), K(93)}},
    {"rxvt Ctrl-F1 and Shift-F11", {"\x1b[11^\x1b[23$"}, {K(94), K(135)}},
    {"Ctrl-Shift-F1 has no code", {"\x1b[1;6P", "x"}, {C('x')}},
    {"rxvt Ctrl-Shift-F1 has no code", {"\x1b[11@x"}, {C('x')}},
    {"implied Shift cannot take more", {"\x1b[25;5~y"}, {C('y')}},
    // Cursor keys.
    {"arrows CSI", {"\x1b[A\x1b[B\x1b[C\x1b[D"}, {K(72), K(80), K(77), K(75)}},
    {"arrows SS3", {"\x1bOA\x1bOB\x1bOC\x1bOD"}, {K(72), K(80), K(77), K(75)}},
    {"Home forms", {"\x1b[H\x1bOH\x1b[1~\x1b[7~\x1b[1;1H"}, {K(71), K(71), K(71), K(71), K(71)}},
    {"End forms", {"\x1b[F\x1bOF\x1b[4~\x1b[8~"}, {K(79), K(79), K(79), K(79)}},
    {"PgUp PgDn Ins Del", {"\x1b[5~\x1b[6~\x1b[2~\x1b[3~"}, {K(73), K(81), K(82), K(83)}},
    {"Shift with cursor keys as on the PC", {"\x1b[1;2D\x1b[1;2A\x1b[3;2~\x1b[d"},
     {K(75), K(72), K(83), K(75)}},
    {"Shift-Tab", {"\x1b[Z"}, {K(15)}},
    {"Ctrl cursor keys xterm", {"\x1b[1;5D\x1b[1;5C\x1b[1;5F\x1b[6;5~\x1b[1;5H\x1b[5;5~"},
     {K(115), K(116), K(117), K(118), K(119), K(132)}},
    {"Ctrl cursor keys rxvt", {"\x1bOd\x1bOc\x1b[8^\x1b[6^\x1b[7^\x1b[5^"},
     {K(115), K(116), K(117), K(118), K(119), K(132)}},
    {"Ctrl-Up and Alt-Left have no code", {"\x1b[1;5A\x1b[1;3D\x1bOaz"}, {C('z')}},
    {"keypad Enter in application mode", {"\x1bOM"}, {C(13)}},
    // Alt with letters and the top row.
    {"Alt-letters", {"\x1b" "a", "\x1b" "A", "\x1bq\x1bp\x1bl\x1bz\x1bm"},
     {K(30), K(30), K(16), K(25), K(38), K(44), K(50)}},
    {"Alt-top row", {"\x1b" "1\x1b" "9\x1b" "0\x1b-\x1b="}, {K(120), K(128), K(129), K(130), K(131)}},
    {"Alt-O settled by the quiet", {"\x1bO"}, {K(24)}},
    {"Alt with punctuation, Enter, Backspace has no code", {"\x1b,\x1b\r\x1b\x7f" "b"}, {C('b')}},
    {"Alt with a UTF-8 character has no code", {"\x1b\xc3\xa9" "c"}, {C('c')}},
    // Unknown sequences are dropped whole.
    {"unknown number then a key", {"\x1b[99~x"}, {C('x')}},
    {"private reply then a key", {"\x1b[?1;2cA"}, {C('A')}},
    {"bracketed paste marker", {"\x1b[200~"}, {}},
    {"three parameters", {"\x1b[27;5;9~q"}, {C('q')}},
    {"keypad centre key", {"\x1b[E\x1bOE\x1b[G"}, {}},
    {"unknown SS3", {"\x1bOz!"}, {C('!')}},
    {"Linux console form past F5", {"\x1b[[Fk"}, {C('k')}},
    {"sequence cut by a control byte", {"\x1b[1\r"}, {C(13)}},
    {"sequence cut by the next sequence", {"\x1b[1;\x1b[B"}, {K(80)}},
    {"overlong sequence given up", {"\x1b[" + std::string(40, '1') + "~x"}, {C('x')}},
    {"half a sequence settled by the quiet", {"\x1b[1;5", "x"}, {C('x')}},
    // Escape.
    {"lone Escape", {"\x1b"}, {C(27)}},
    {"Escape, a pause, a letter", {"\x1b", "a"}, {C(27), C('a')}},
    {"Escape then a sequence", {"\x1b\x1b[A"}, {C(27), K(72)}},
    {"two Escapes", {"\x1b\x1b"}, {C(27), C(27)}},
    {"ESC [ alone is Alt-[ and has no code", {"\x1b[", "x"}, {C('x')}},
    // Control keys.
    {"Ctrl-C Enter Tab", {"\x03\r\t"}, {C(3), C(13), C(9)}},
    {"DEL is the PC's Backspace, and so is 8", {"\x7f\x08"}, {C(8), C(8)}},
    {"signal and flow keys", {"\x1a\x1c\x13\x11"}, {C(26), C(28), C(19), C(17)}},
    {"NUL is Ctrl-2", {std::string(1, '\0')}, {K(3)}},
    {"typing order", {"ab\x1bOPc"}, {C('a'), C('b'), K(59), C('c')}},
    // UTF-8 to the PC character set.
    {"UTF-8 with PC codes", {"\xc3\xa9\xc2\xa3\xe2\x96\x91\xcf\x80"}, {C(130), C(156), C(176), C(227)}},
    {"UTF-8 aliases", {"\xce\xb2\xce\xbc"}, {C(225), C(230)}},
    {"no PC code: euro sign dropped", {"\xe2\x82\xac" "a"}, {C('a')}},
    {"4-byte character without PC code", {"\xf0\x9f\x98\x80" "d"}, {C('d')}},
    {"superscript two is 253, dropped", {"\xc2\xb2" "e"}, {C('e')}},
    {"not UTF-8: stray bytes dropped", {"\xff\x80\xc0\xaf" "f"}, {C('f')}},
    {"not UTF-8: Latin-1 byte breaks off", {"\xe9" "a"}, {C('a')}},
    {"not UTF-8: surrogate", {"\xed\xa0\x80" "g"}, {C('g')}},
    {"UTF-8 cut by the quiet", {"\xc3", "\xa9h"}, {C('h')}},
};
// clang-format on

TEST(KeyDecoder, SequencesGiveTheirKeyTexts) {
  for (const Case& c : kCases) {
    KeyDecoder d;
    EXPECT_EQ(decode(d, c.bursts), c.keys) << c.what;
    EXPECT_FALSE(d.pending()) << c.what;
  }
}

TEST(KeyDecoder, CompleteSequencesHoldNothing) {
  // Only a quiet may settle a lone Escape; a finished sequence is a key the
  // moment its last byte arrives.
  KeyDecoder d;
  // clang-format off
  for (const char* s : {"\x1bOP", "\x1b[15;5~", "\x1b[[A", "\x1b" "a", "\x1b[99~", "\xc3\xa9"}) {
    // clang-format on
    DecodeResult last;
    for (const char* p = s; *p; ++p) last = d.feed(static_cast<unsigned char>(*p));
    EXPECT_NE(last.kind, DecodeResult::Kind::More) << s;
    EXPECT_FALSE(d.pending()) << s;
  }
  EXPECT_EQ(d.feed(0x1b).kind, DecodeResult::Kind::More);
  EXPECT_TRUE(d.pending());
  EXPECT_EQ(d.timeout(), (DecodeResult{DecodeResult::Kind::Key, C(27)}));
  EXPECT_EQ(d.timeout().kind, DecodeResult::Kind::More);  // nothing held
}

TEST(KeyDecoder, DropsAreReported) {
  KeyDecoder d;
  std::vector<DecodeResult::Kind> kinds;
  for (char c : std::string("\x1b[99~\xc2\xb2"))
    kinds.push_back(d.feed(static_cast<unsigned char>(c)).kind);
  using K = DecodeResult::Kind;
  EXPECT_EQ(kinds,
            (std::vector<K>{K::More, K::More, K::More, K::More, K::Dropped, K::More, K::Dropped}));
}

TEST(KeyDecoder, TerminalDescriptionSequences) {
  KeyDecoder d({
      {"\x1b\t", extended_key(HostKey::BackTab, Modifier::None)},  // the Linux console's kcbt
      {"\x1b[K", extended_key(HostKey::End, Modifier::None)},  // a form only the description knows
      {"\x1bX", extended_key(HostKey::F1, Modifier::None)},    // a prefix of the next one
      {"\x1bXY", extended_key(HostKey::F2, Modifier::None)},
      {"\x1b[1;3A", {}},                                        // known, but no PC code
      {"\x7f", extended_key(HostKey::Del, Modifier::None)},     // single bytes keep their meaning
      {"\x1b[A", extended_key(HostKey::Home, Modifier::None)},  // the description wins
  });
  EXPECT_EQ(decode(d, {"\x1b\t\x1b[K", "\x1bX", "\x1bXY\x1b[1;3Aw\x7f\x1b[A"}),
            (std::vector<KeyText>{K(15), K(79), K(59), K(60), C('w'), C(8), K(71)}));
  KeyDecoder plain;
  EXPECT_EQ(decode(plain, {"\x1b\t\x1b[K"}), std::vector<KeyText>{});
}

TEST(KeyDecoder, HoldsNoMoreThanOneSequence) {
  // A description sequence longer than the decoder holds is left out, so
  // that no terminal description makes it hold more; its bytes are passed
  // over like any over-long sequence.
  const std::string long_form = "\x1b[" + std::string(KeyDecoder::kMaxSequenceBytes, '9') + "z";
  KeyDecoder d({{long_form, extended_key(HostKey::F1, Modifier::None)}});
  std::size_t most = 0;
  std::vector<KeyText> keys;
  for (char c : long_form + "q") {
    const DecodeResult r = d.feed(static_cast<unsigned char>(c));
    if (r.kind == DecodeResult::Kind::Key) keys.push_back(r.key);
    most = std::max(most, d.held_bytes());
  }
  EXPECT_EQ(keys, std::vector<KeyText>{C('q')});
  EXPECT_EQ(most, KeyDecoder::kMaxSequenceBytes);
  // What is held is counted byte by byte: an Escape, a sequence, a
  // character (after Alt, the Escape too).
  const std::pair<std::string, std::size_t> held[] = {
      {"\x1b", 1}, {"\x1b[1;", 4}, {"\xe2\x96", 2}, {"\x1b\xe2\x96", 3}, {"a", 0}, {"\x1b[A", 0}};
  for (const auto& [bytes, count] : held) {
    KeyDecoder fresh;
    for (char c : bytes) fresh.feed(static_cast<unsigned char>(c));
    EXPECT_EQ(fresh.held_bytes(), count) << bytes;
    fresh.timeout();
    EXPECT_EQ(fresh.held_bytes(), 0u) << bytes;
  }
}

TEST(KeyDecoder, ExtendedKeysAreOnlyThoseThePollAccepts) {
  // The scan codes with a two-character KeyText; everything else is dropped.
  std::set<int> accepted = {3, 15, 114, 132};
  auto add = [&accepted](int from, int to) {
    for (int s = from; s <= to; ++s) accepted.insert(s);
  };
  add(16, 25), add(30, 38), add(44, 50), add(59, 68), add(71, 73), add(75, 75), add(77, 77);
  add(79, 83), add(84, 113), add(115, 119), add(120, 131), add(133, 140);
  for (int k = 0; k <= static_cast<int>(HostKey::BackTab); ++k) {
    for (int m = 0; m <= static_cast<int>(Modifier::Other); ++m) {
      const KeyText t = extended_key(static_cast<HostKey>(k), static_cast<Modifier>(m));
      if (t.empty()) continue;
      ASSERT_EQ(t.size(), 2u);
      EXPECT_EQ(t[0], '\0');
      EXPECT_TRUE(accepted.count(static_cast<unsigned char>(t[1]))) << k << " " << m;
    }
  }
  for (int s : accepted) EXPECT_NE(extended_key_name(static_cast<std::uint8_t>(s)), nullptr) << s;
  EXPECT_EQ(extended_key_name(1), nullptr);    // Alt-Esc
  EXPECT_EQ(extended_key_name(141), nullptr);  // Ctrl-Up
  EXPECT_STREQ(extended_key_name(59), "F1");
  EXPECT_STREQ(extended_key_name(72), "Up");
  EXPECT_STREQ(extended_key_name(115), "Ctrl-Left");
  EXPECT_STREQ(extended_key_name(30), "Alt-A");
  EXPECT_STREQ(extended_key_name(131), "Alt-=");
  EXPECT_STREQ(extended_key_name(140), "Alt-F12");
}

}  // namespace
}  // namespace zb
