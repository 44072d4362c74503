/*
 * Shortens a notice to a given width by splitting it into its parts and rebuilding ever shorter
 * lines until one fits. fit_notice blanks control characters first, so the width count and the
 * split both work on the text as shown. notice_parts then undoes notice_line, and leading_clauses
 * and cut supply the shorter pieces.
 */
#include "host/notice_fit.h"

#include <vector>

namespace zb {

namespace {

// UTF-8 continuation bytes have the form 10xxxxxx; counting the other bytes counts characters, so
// a two-byte "é" takes one column.
bool continues_character(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

int columns_of(const std::string& s) {
  int n = 0;
  for (char c : s) n += continues_character(c) ? 0 : 1;
  return n;
}

// The first `columns` characters of `s`.
std::string first_columns(const std::string& s, int columns) {
  std::string out;
  int n = 0;
  for (char c : s) {
    // Stops at the first byte of the character after the last one wanted, so that one keeps all
    // its bytes.
    if (!continues_character(c) && n++ == columns) break;
    out += c;
  }
  return out;
}

// `s` cut to `columns` with "..." at its end.
std::string cut(const std::string& s, int columns) {
  if (columns_of(s) <= columns) return s;
  return columns <= 3 ? first_columns(s, columns) : first_columns(s, columns - 3) + "...";
}

std::string blank_controls(std::string s) {
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return s;
}

bool ends_with(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The todo's leading clauses, longest first: the todo cut before each
// "; " and ", " from its end, down to its first clause.
std::vector<std::string> leading_clauses(const std::string& todo) {
  // "Plug it in, then retry; or quit" gives itself, "Plug it in, then retry" and "Plug it in".
  std::vector<std::string> out{todo};
  for (std::size_t at = todo.size(); at-- > 0;) {
    if ((todo[at] == ';' || todo[at] == ',') && at + 1 < todo.size() && todo[at + 1] == ' ')
      out.push_back(todo.substr(0, at));
  }
  return out;
}

}  // namespace

NoticeParts notice_parts(const std::string& line) {
  const std::size_t open = line.find(" (");
  const std::size_t stop = line.find(". ");
  if (open != std::string::npos && open < stop) {
    const std::string what = line.substr(0, open);
    if (ends_with(line, ").")) return {what, line.substr(open + 2, line.size() - open - 4), {}};
    // The last "). " is taken because the why may hold one itself. In "A (b). C." open is 1 and
    // close is 4, which gives "b" and "C".
    const std::size_t close = line.rfind("). ");
    if (close != std::string::npos && close > open && ends_with(line, ".")) {
      return {what, line.substr(open + 2, close - open - 2),
              line.substr(close + 3, line.size() - close - 4)};
    }
    return {line, {}, {}};
  }
  if (stop != std::string::npos && ends_with(line, "."))
    return {line.substr(0, stop), {}, line.substr(stop + 2, line.size() - stop - 3)};
  return {ends_with(line, ".") ? line.substr(0, line.size() - 1) : line, {}, {}};
}

std::string fit_notice(const std::string& text, int columns) {
  if (columns < 1) return {};
  const std::string line = blank_controls(text);
  if (columns_of(line) <= columns) return line;
  const NoticeParts p = notice_parts(line);
  const auto fits = [columns](const std::string& s) { return columns_of(s) <= columns; };

  if (!p.todo.empty()) {
    const std::vector<std::string> clauses = leading_clauses(p.todo);
    // With the why while it fits, then without it (it is said in full at
    // the end).
    std::vector<std::string> whys{p.why};
    if (!p.why.empty()) whys.emplace_back();
    for (const std::string& why : whys) {
      for (const std::string& c : clauses) {
        const std::string shown = notice_line(p.what, why, c);
        if (fits(shown)) return shown;
      }
    }
  } else if (!p.why.empty()) {
    const std::string head = p.what + " (";
    // The 2 keeps room for the closing ").".
    const int room = columns - columns_of(head) - 2;
    // At least 7 columns, so a shortened why shows four characters or more before its "...".
    if (room > 3 + 3) return head + cut(p.why, room) + ").";
  }
  const std::string what = p.what + ".";
  if (fits(what)) return what;
  return cut(p.what, columns);
}

}  // namespace zb
