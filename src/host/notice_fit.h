// A host notice made to fit the screen's one notice row. Notices read
// "<what>, <what follows> (<reason>)."; where the whole line is too wide the
// part after the first comma goes first, then the reason is shortened from
// its end, so the reason is the last thing lost.
#pragma once
#include <string>

namespace zb {

// At most `columns` columns (one per character; UTF-8 is counted by
// characters), control characters shown as blanks. `columns` < 1 gives "".
std::string fit_notice(const std::string& line, int columns);

}  // namespace zb
