// The console as the program sees it: command tail, keyboard, screen.
//
// Two hosts implement it: the real terminal (host/terminal/terminal_console.h) and
// the scripted console of the render tool (tools/render). Tests use either
// or a small in-memory one of their own.
#pragma once
#include <cstdint>

#include "console/text.h"

namespace zb {

// The result of one keyboard poll: empty, one character, or an extended key
// as the two characters 0 and the PC scan code.
using KeyText = Text;

// What a key wait may do while no key is there: let the tone output's time
// pass. The tone engine is the one implementation.
class TimePasser {
 public:
  virtual ~TimePasser() = default;
  // The speaker driver is playing, so time must keep being stepped.
  virtual bool sound_active() const = 0;
  // One step of virtual time (one driver tick, paced in real time).
  virtual void step() = 0;
  // Driver ticks stepped since the start of the run.
  virtual std::uint64_t now() const = 0;
};

// What the pause after a run-time error at the console says.
inline constexpr const char* kHitAnyKeyPrompt = "Hit any key to return to system";

class Console {
 public:
  virtual ~Console() = default;

  // Decided once at start.
  virtual bool input_is_console() const = 0;
  virtual bool output_is_console() const = 0;

  // The tail as the host passes it, before normalisation.
  virtual Text host_command_tail() const = 0;

  // Never waits while standard input is the console. From a redirected
  // standard input it waits for one byte and, at the end of the input, ends
  // the run through end_of_input().
  virtual KeyText poll_key() = 0;

  // Blocks (letting `time` pass) until a poll may find a key. Returns at
  // once when one is pending. Never spins.
  virtual void wait_for_key(TimePasser& time) = 0;

  virtual void clear_screen() = 0;
  virtual void print_line(const Text& text) = 0;

  // The run-time error report: a line end, `line`, a line end.
  virtual void write_error_report(const Text& line) = 0;

  // The pause after a run-time error at the console: "Hit any key to return
  // to system", drop pending keys, wait for one key unseen, a line end.
  virtual void hit_any_key() = 0;

  // The lock's two shots are used up: only a signal from outside ends the
  // run now. A host with a user to tell says how; the screen stays as it
  // is.
  virtual void lock_shots_used_up() {}
};

// The host tail of a program started with these arguments: argv[1..]
// joined by single blanks, as the shell split them.
Text host_tail_of_arguments(int argc, const char* const* argv);

// The normalised command tail (leading blanks skipped, stop at CR or NUL,
// a..z upper-cased, everything else as it stands). Built on every call.
Text command_tail(const Console& console);
Text normalise_command_tail(const Text& host_tail);

// Keys wait: polls until a key arrives, letting time pass in between.
KeyText wait_key(Console& console, TimePasser& time);

}  // namespace zb
