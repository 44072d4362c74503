// The PC character set (code page 437) and Unicode, both ways.
//
// The keyboard delivers, and the screen shows, bytes of the PC character
// set; a modern terminal speaks UTF-8. These two lookups are the bridge.
#pragma once
#include <optional>
#include <string>

namespace zb {

// The code 128..255 whose PC glyph is `code_point`, or nothing. Codes below
// 128 are not looked up here: ASCII stands for itself, and the glyphs that
// the PC shows for the control codes 1..31 are typed as control keys, never
// as characters.
std::optional<unsigned char> cp437_from_unicode(char32_t code_point);

// The Unicode code point of the glyph the PC shows for `code` (0..255):
// ASCII for 32..126, the PC's symbols for the control codes and 127, a
// blank for 0.
char32_t unicode_of_cp437(unsigned char code);

// `code`'s glyph appended to `out` in UTF-8.
void append_cp437_as_utf8(std::string& out, unsigned char code);

// `code_point` appended to `out` in UTF-8 (no checks beyond the range).
void append_utf8(std::string& out, char32_t code_point);

}  // namespace zb
