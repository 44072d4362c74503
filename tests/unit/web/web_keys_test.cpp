// The page's key events give the KeyTexts a terminal gives for those keys.
#include "host/web/web_keys.h"

#include <gtest/gtest.h>

#include <vector>

namespace zb {
namespace {

// One row of the table below; the name serves only to label a failure.
struct KeyCase {
  const char* name;
  WebKey key;
  // Texts in the order they must come out. An empty list means the key must give nothing, and
  // Alt+Escape expects two separate entries.
  std::vector<KeyText> want;
};

// Builds the two-character form, a zero followed by the scan code. The cast is needed because
// braces refuse to narrow an int, and codes such as 133 lie above 127.
KeyText ext(int scan) { return KeyText{'\0', static_cast<char>(scan)}; }
// The three flags are shift, ctrl and alt, in that order; rows with two modifiers spell them out.
WebKey plain(const char* k) { return WebKey{k, false, false, false}; }
WebKey shift(const char* k) { return WebKey{k, true, false, false}; }
WebKey ctrl(const char* k) { return WebKey{k, false, true, false}; }
WebKey alt(const char* k) { return WebKey{k, false, false, true}; }

// Ctrl with a letter gives its place in the alphabet: c is 3, z is 26 (0x1a). F1 to F10 run from
// 59 to 68, but F11 jumps to 133, so both sides of that gap are checked.
const KeyCase kCases[] = {
    {"letter", plain("a"), {"a"}},
    {"capital", shift("Q"), {"Q"}},
    {"digit", plain("7"), {"7"}},
    {"blank", plain(" "), {" "}},
    {"enter", plain("Enter"), {"\r"}},
    {"escape", plain("Escape"), {"\x1b"}},
    {"backspace is the PC's 8", plain("Backspace"), {"\b"}},
    {"tab", plain("Tab"), {"\t"}},
    {"shift tab", shift("Tab"), {ext(15)}},
    {"ctrl c", ctrl("c"), {"\x03"}},
    {"ctrl shift z", WebKey{"Z", true, true, false}, {"\x1a"}},
    {"ctrl space is ctrl 2", ctrl(" "), {ext(3)}},
    {"ctrl backslash", ctrl("\\"), {"\x1c"}},
    {"ctrl 6", ctrl("6"), {"\x1e"}},
    {"f1", plain("F1"), {ext(59)}},
    {"f5", plain("F5"), {ext(63)}},
    {"f10", plain("F10"), {ext(68)}},
    {"f11", plain("F11"), {ext(133)}},
    {"f12", plain("F12"), {ext(134)}},
    {"shift f1", shift("F1"), {ext(84)}},
    {"ctrl f3", ctrl("F3"), {ext(96)}},
    {"alt f4", alt("F4"), {ext(107)}},
    {"shift f12", shift("F12"), {ext(136)}},
    {"alt f12", alt("F12"), {ext(140)}},
    {"up", plain("ArrowUp"), {ext(72)}},
    {"shift up is up", shift("ArrowUp"), {ext(72)}},
    {"ctrl left", ctrl("ArrowLeft"), {ext(115)}},
    {"ctrl right", ctrl("ArrowRight"), {ext(116)}},
    {"home", plain("Home"), {ext(71)}},
    {"ctrl end", ctrl("End"), {ext(117)}},
    {"page up", plain("PageUp"), {ext(73)}},
    {"ctrl page up", ctrl("PageUp"), {ext(132)}},
    {"insert", plain("Insert"), {ext(82)}},
    {"delete", plain("Delete"), {ext(83)}},
    {"alt q", alt("q"), {ext(16)}},
    {"alt capital m", WebKey{"M", true, false, true}, {ext(50)}},
    {"alt 1", alt("1"), {ext(120)}},
    {"alt =", alt("="), {ext(131)}},
    {"alt escape is two escapes", alt("Escape"), {"\x1b", "\x1b"}},
    {"pc letter", plain("é"), {"\x82"}},
    {"pc symbol", plain("½"), {"\xab"}},
    {"code 253 is dropped", plain("²"), {}},
    {"no pc glyph", plain("€"), {}},
    {"alt with a pc letter has no code", alt("é"), {}},
    {"alt up has no code", alt("ArrowUp"), {}},
    {"ctrl shift f1 has no code", WebKey{"F1", true, true, false}, {}},
    {"modifier alone", plain("Shift"), {}},
    {"dead key", plain("Dead"), {}},
    {"unknown key", plain("AudioVolumeUp"), {}},
};

TEST(WebKeys, GiveTheTerminalsKeyTexts) {
  for (const KeyCase& c : kCases) {
    // Compares whole lists, so a missing, extra or misplaced text fails too.
    EXPECT_EQ(web_key_texts(c.key), c.want) << c.name;
  }
}

TEST(WebKeys, SendXtermsBytes) {
  EXPECT_EQ(xterm_bytes(plain("F1")), "\x1bOP");
  EXPECT_EQ(xterm_bytes(shift("F1")), "\x1b[1;2P");
  // The modifier parameter is 1 plus 1 for shift, 2 for alt and 4 for ctrl: ctrl and alt give 7,
  // shift alone above gives 2.
  EXPECT_EQ(xterm_bytes(WebKey{"F7", false, true, true}), "\x1b[18;7~");
  EXPECT_EQ(xterm_bytes(plain("ArrowLeft")), "\x1b[D");
  EXPECT_EQ(xterm_bytes(plain("Backspace")), "\x7f");
  // Here the letter goes out as its two UTF-8 bytes, whereas web_key_texts gives one PC character
  // for é.
  EXPECT_EQ(xterm_bytes(plain("ä")), "\xc3\xa4");
}

}  // namespace
}  // namespace zb
