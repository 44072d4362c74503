// Run-time errors and the ways a run ends.
//
// Every end of a run unwinds the main flow as a ProgramEnd exception to the
// one place that runs the end hooks (program_end.h). There is no trapping or
// resumption: nothing between the raise and that place catches it.
#pragma once
#include <cstdint>
#include <source_location>

#include "console/text.h"

namespace zb {

enum ErrorCode : int {
  kIllegalFunctionCall = 5,
  kOverflow = 6,
  kOutOfMemory = 7,
  kDivisionByZero = 11,
  kTypeMismatch = 13,
};

// Where a failing call stands in the source. The report shows it as
// FFFF:LLLL: a 16-bit hash of the source file's name (FNV-1a folded to 16
// bits, see call_site_of) and the line number, both in hexadecimal.
struct CallSite {
  std::uint16_t file = 0;
  std::uint16_t line = 0;
};

CallSite call_site_of(const std::source_location& where);

struct ProgramEnd {
  enum class Why { Normal, EndOfInput, Error };
  Why why = Why::Normal;
  int code = 0;  // the run's error code: 0, or the run-time error's code
  CallSite site{};
};

// The normal end (exit hint, help screen): error code 0.
[[noreturn]] void end_program();

// The end of a redirected standard input: silent, error code 0.
[[noreturn]] void end_of_input();

// A run-time error. `where` is the call that failed; services that take a
// source_location pass on their caller's, so the report names the call in
// the program rather than a line inside the service.
[[noreturn]] void raise_error(int code,
                              std::source_location where = std::source_location::current());

// The message of an error code, "Unprintable error" for one without a row.
const char* error_message(int code);

// The report's one line, as written between its two line ends:
// "Overflow in module ZINGBAT  at address 1A2B:0041".
Text error_report_line(int code, CallSite site);

}  // namespace zb
