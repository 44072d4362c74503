// Prints the Unicode code points of the 256 glyphs the web page's screen
// can show (the PC character set as the console maps it), as a list for
// the font subsetter: "U+0020,U+263A,...". scripts/web.sh runs it with
// node, so the bundled font holds exactly the glyphs the screen uses.
#include <cstdio>
#include <set>

#include "console/cp437.h"

int main() {
  std::set<char32_t> glyphs;
  for (int code = 0; code < 256; ++code)
    glyphs.insert(zb::unicode_of_cp437(static_cast<unsigned char>(code)));
  const char* separator = "";
  for (char32_t g : glyphs) {
    std::printf("%sU+%04X", separator, static_cast<unsigned>(g));
    separator = ",";
  }
  std::printf("\n");
  return 0;
}
