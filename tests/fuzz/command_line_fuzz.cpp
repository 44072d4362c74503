// The program's command line on any arguments, the way zingbat reads it:
// the words joined into the host tail, the tail normalised, its number read
// and rounded, the keywords tested, and the run started in virtual time.
// The run ends normally or with "Overflow" or "Type mismatch", exactly when
// the number services on the same tail raise them; the services themselves
// read every number text they write back, agree with the C library on plain
// decimal texts, and ignore letter case and leading blanks.
//
// Input: the program's arguments, split at NUL bytes (no argument can hold
// a NUL).
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/console.h"
#include "console/errors.h"
#include "console/memory_console.h"
#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/program_end.h"
#include "control/program.h"
#include "fuzz_words.h"
#include "sounds/sound_table.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

// What reading a text's number gave: a value, or the error it raised.
struct Reading {
  double value = 0;
  int error = 0;
  bool operator==(const Reading& o) const { return error == o.error && value == o.value; }
};

Reading read_number(const zb::Text& text) {
  try {
    return {zb::number_value(text), 0};
  } catch (const zb::ProgramEnd& end) {
    check(end.why == zb::ProgramEnd::Why::Error);
    check(end.code == zb::kOverflow || end.code == zb::kTypeMismatch);
    return {0, end.code};
  }
}

std::optional<std::int16_t> rounded(double v) {
  try {
    return zb::round_to_int(v);
  } catch (const zb::ProgramEnd& end) {
    check(end.why == zb::ProgramEnd::Why::Error && end.code == zb::kOverflow);
    return std::nullopt;
  }
}

// The tail in the C library's form when it is a plain decimal number that
// both readers must read alike: sign, digits with at most one point, an
// optional exponent (D as E), an optional # or ! mark; at most 18
// significant digits (the reader keeps no more) and within the 255
// characters it examines.
std::optional<std::string> plain_decimal(const zb::Text& t) {
  constexpr std::size_t kExamined = 255;
  constexpr int kKeptDigits = 18;
  if (t.size() > kExamined) return std::nullopt;
  std::string c;
  std::size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
  int digits = 0;
  int significant = 0;
  bool point = false;
  for (; i < t.size(); ++i) {
    if (t[i] >= '0' && t[i] <= '9') {
      ++digits;
      if (significant > 0 || t[i] != '0') ++significant;
    } else if (t[i] == '.' && !point) {
      point = true;
    } else {
      break;
    }
    c += t[i];
  }
  if (digits == 0 || significant > kKeptDigits) return std::nullopt;
  if (i < t.size() && (t[i] == 'E' || t[i] == 'D')) {
    c += 'E';
    ++i;
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) c += t[i++];
    while (i < t.size() && t[i] >= '0' && t[i] <= '9') c += t[i++];
  }
  if (i < t.size() && (t[i] == '#' || t[i] == '!')) ++i;
  if (i != t.size()) return std::nullopt;
  return c;
}

zb::Text lower_case(zb::Text t) {
  for (char& c : t) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return t;
}

// The number services on the normalised tail.
Reading check_number_services(const zb::Text& tail) {
  const Reading r = read_number(tail);
  check(read_number(" \t\n" + tail) == r);
  check(read_number(lower_case(tail)) == r);
  if (const auto c = plain_decimal(tail)) {
    const double expected = std::strtod(c->c_str(), nullptr);
    if (std::fabs(expected) >= DBL_MAX) {
      check(r.error == zb::kOverflow);
    } else {
      check(r.error == 0 && r.value == expected);
    }
  }
  if (r.error != 0) return r;
  check(std::isfinite(r.value));
  check(r.value != 0 || !std::signbit(r.value));
  // Seventeen significant digits carry every 64-bit real exactly.
  char text[64];
  std::snprintf(text, sizeof text, "%.17g", r.value);
  check(read_number(text) == r);
  if (const auto n = rounded(r.value)) {
    const double off = std::fabs(r.value - *n);
    check(off < 0.5 || (off == 0.5 && *n % 2 == 0));
    check(read_number(zb::integer_text(*n)) == (Reading{static_cast<double>(*n), 0}));
  } else {
    check(!(r.value > -32768.5 && r.value < 32767.5));
  }
  return r;
}

// Long enough for start-up and a sound or two to begin, short enough for
// thousands of runs a second.
constexpr std::uint64_t kRunTicks = 64;

// The screen a run writes when it ends at once.
std::vector<zb::Text> events_of(void (*write)(zb::Console&)) {
  zb::MemoryConsole console("", {}, nullptr);
  console.clear_screen();
  write(console);
  return console.events();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> words(1, "zingbat");
  for (std::string& w : words_of_input(data, size)) words.push_back(std::move(w));
  std::vector<const char*> argv;
  for (const std::string& w : words) argv.push_back(w.c_str());
  argv.push_back(nullptr);
  const zb::Text host_tail =
      zb::host_tail_of_arguments(static_cast<int>(words.size()), argv.data());

  const zb::Text tail = zb::normalise_command_tail(host_tail);
  check(zb::normalise_command_tail(tail) == tail);
  check(tail.size() <= host_tail.size());
  check(tail.empty() || tail[0] != ' ');
  for (char c : tail) check(!(c >= 'a' && c <= 'z') && c != '\r' && c != '\0');

  const Reading reading = tail.empty() ? Reading{} : check_number_services(tail);
  int expected_status = reading.error;
  std::optional<std::int16_t> number;
  if (!tail.empty() && reading.error == 0) {
    number = rounded(reading.value);
    if (!number) expected_status = zb::kOverflow;
  }

  // The run, wired as the render tool wires a whole run with --state and
  // --ticks, and no keys: a key wait ends it as the end of the input does.
  zb::MemoryConsole console(host_tail, {}, nullptr);
  zb::ProgramParts parts(nullptr, nullptr);
  parts.engine.set_tick_limit(kRunTicks);
  console.attach_time(&parts.engine);
  zb::FixedClock clock(zb::LocalTime{});
  zb::Services services = parts.services(console, clock, true);
  const int status = zb::run_zingbat(services);

  check(status == expected_status);
  check(parts.engine.now() <= kRunTicks);
  const std::vector<zb::Text>& events = console.events();
  check(!events.empty() && events.front() == "clear");
  if (status != 0) {
    const zb::Text report =
        std::string("print ") + zb::error_message(status) + " in module ZINGBAT  at address ";
    check(events.size() == 2 && events.back().rfind(report, 0) == 0);
    return 0;
  }
  if (tail == "?") {
    check(events == events_of(zb::show_help));
  } else if (tail == "POUNCE") {
    check(events.size() == 1);  // waits for a key that never comes
  } else if (tail == "LOUDLOCK") {
    check(events.size() == 8);  // the lock's instructions, then the wait for the secret key
  } else if (number && *number < 1) {
    check(events == events_of([](zb::Console& c) { c.print_line(zb::kExitHint); }));
  }
  return 0;
}
