/*
 * Shortens a notice in stages and returns the first form that fits: the whole line, the line
 * without its middle part, the reason after a fixed head, and last a cut reason. Widths are
 * counted in UTF-8 characters, so a cut never splits one.
 */
#include "host/notice_fit.h"

namespace zb {

namespace {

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
    // Stops at the first byte of the character after the last wanted one, so that one keeps its
    // continuation bytes.
    if (!continues_character(c) && n++ == columns) break;
    out += c;
  }
  return out;
}

std::string blank_controls(std::string s) {
  for (char& c : s) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x20 || b == 0x7F) c = ' ';
  }
  return s;
}

}  // namespace

std::string fit_notice(const std::string& text, int columns) {
  if (columns < 1) return {};
  const std::string line = blank_controls(text);
  if (columns_of(line) <= columns) return line;

  // "<what>, <follows> (<reason>)." -> "<what> (<reason>)."
  const std::size_t open = line.rfind(" (");
  const std::size_t comma = line.find(", ");
  const bool has_reason =
      open != std::string::npos && line.size() >= 2 && line.compare(line.size() - 2, 2, ").") == 0;
  if (!has_reason) {
    return columns <= 3 ? first_columns(line, columns) : first_columns(line, columns - 3) + "...";
  }
  // With no comma, npos is larger than `open`, so `what` ends at the bracket.
  const std::string what = line.substr(0, comma < open ? comma : open);
  // The 4 is " (" and ")." together: in "No device, silent (busy)." `open` is 17 and the size 25,
  // giving 4 characters, "busy".
  const std::string reason = line.substr(open + 2, line.size() - open - 4);
  const std::string short_line = what + " (" + reason + ").";
  if (columns_of(short_line) <= columns) return short_line;

  // The reason alone, after a word that says what it is about, cut short.
  const std::string head = "No sound: ";
  const std::string reason_line = head + reason;
  if (columns_of(reason_line) <= columns) return reason_line;
  // The head takes 10 columns and the dots 3, so up to 13 columns leave no room for the reason
  // beside them.
  if (columns <= columns_of(head) + 3) return first_columns(reason, columns);
  return head + first_columns(reason, columns - columns_of(head) - 3) + "...";
}

}  // namespace zb
