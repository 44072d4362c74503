/*
 * Ends a run by throwing ProgramEnd, with a call site only for errors, and formats an error's code
 * and site as the report line.
 */
#include "console/errors.h"

#include <cstdio>
#include <string_view>

namespace zb {

CallSite call_site_of(const std::source_location& where) {
  // Hash the name from "src/" on, so the figure does not depend on where the
  // tree was checked out.
  std::string_view name = where.file_name();
  // The last "src/" counts, so one higher up in the checkout path does no harm; a name without it
  // is hashed whole.
  if (auto at = name.rfind("src/"); at != std::string_view::npos) name.remove_prefix(at);
  std::uint32_t h = 2166136261u;
  for (unsigned char c : name) h = (h ^ c) * 16777619u;
  // Folding XORs the halves: 0x12345678 gives 0x444C. Line numbers above 65535 wrap.
  return CallSite{static_cast<std::uint16_t>((h >> 16) ^ (h & 0xFFFF)),
                  static_cast<std::uint16_t>(where.line())};
}

void end_program() { throw ProgramEnd{ProgramEnd::Why::Normal, 0, {}}; }

void end_of_input() { throw ProgramEnd{ProgramEnd::Why::EndOfInput, 0, {}}; }

void raise_error(int code, std::source_location where) {
  throw ProgramEnd{ProgramEnd::Why::Error, code, call_site_of(where)};
}

const char* error_message(int code) {
  switch (code) {
    case kIllegalFunctionCall: return "Illegal function call";
    case kOverflow: return "Overflow";
    case kOutOfMemory: return "Out of memory";
    case kDivisionByZero: return "Division by zero";
    case kTypeMismatch: return "Type mismatch";
    default: return "Unprintable error";
  }
}

Text error_report_line(int code, CallSite site) {
  // Two 16-bit fields need at most nine characters and the NUL.
  char where[16];
  std::snprintf(where, sizeof where, "%04X:%04X", site.file, site.line);
  Text line = error_message(code);
  line += " in ";
  line += "module ";
  line += "ZINGBAT ";
  // This blank follows the one ending "ZINGBAT ", hence two in the report.
  line += " at address ";
  line += where;
  return line;
}

}  // namespace zb
