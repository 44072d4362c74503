// A host notice and its fit to the screen's one notice row.
//
// A notice names what failed, why (in the system's words), and the next
// step a user can take, as one line: "<what> (<why>). <todo>.", the why or
// the todo left out where there is none ("Sound is back."). `what` and
// `todo` are our own words: neither holds " (" or ". ", and a todo neither
// holds "). " nor ends with ")", so the line splits back into its parts
// whatever the why holds. The row shows a short form; the whole line is
// said on standard error at the end (main.cpp), so nothing is lost.
#pragma once
#include <string>
#include <string_view>

namespace zb {

struct NoticeParts {
  std::string what;
  std::string why;   // empty: none
  std::string todo;  // empty: none
};

inline std::string notice_line(std::string_view what, std::string_view why, std::string_view todo) {
  std::string line(what);
  if (!why.empty()) line += " (" + std::string(why) + ")";
  line += ".";
  if (!todo.empty()) line += " " + std::string(todo) + ".";
  return line;
}

// The parts of a notice_line; a line of another form is all `what`.
NoticeParts notice_parts(const std::string& line);

// At most `columns` columns (one per character; UTF-8 is counted by
// characters), control characters shown as blanks. In order, the first
// that fits: the whole line; what, why and as many of the todo's first
// clauses as fit; what and as many clauses; what with the why cut short
// (a notice with no todo); what alone; what cut short. `columns` < 1
// gives "".
std::string fit_notice(const std::string& line, int columns);

}  // namespace zb
