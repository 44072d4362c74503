// The console on a real POSIX terminal: raw keyboard with the PC's key
// codes, a screen with a text area above one blank row (laid out with the
// operations of the terminal's terminfo entry; plain lines where it has not
// all they need), the command tail from the program's arguments, and the
// terminal always put back as it was.
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "host/terminal/key_reader.h"

namespace zb {

class TerminalConsole final : public Console {
 public:
  // Decides the console kinds, puts the terminal in raw mode and installs
  // the signal handlers that put it back.
  TerminalConsole(int argc, char** argv);
  ~TerminalConsole() override;  // restore()
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool input_is_console() const override;
  bool output_is_console() const override;
  Text host_command_tail() const override;
  KeyText poll_key() override;
  void wait_for_key(TimePasser& time) override;
  void clear_screen() override;
  void print_line(const Text& text) override;
  void write_error_report(const Text& line) override;
  void hit_any_key() override;
  // A notice: close the window, or end the run of this terminal from
  // another (the README's pkill line, with this terminal's name).
  void lock_shots_used_up() override;

  // A host's one-line notice (no sound device, ...): kept readable on the
  // screen's blank last row when standard error is the terminal and its
  // screen is laid out, in the short form that fits its width (fit_notice),
  // and cleared at the end; written to standard error otherwise, as a line
  // that starts with "zingbat: ".
  void host_notice(const std::string& line);

  // The notices the row showed, each once, in the order first shown (the
  // row had room for a short form only, and is blank after the run), the
  // lines libraries wrote to standard error among them.
  std::vector<std::string> notices_shown() const;

  // The run ended because its redirected standard input did.
  bool input_ended() const;

  // One line on standard error, "zingbat: " and `line`.
  void say_on_standard_error(const std::string& line);

  // What a key wait sleeps in (see KeyReader::set_waiter).
  void set_input_waiter(KeyWaiter waiter);

  // Puts the terminal back as it was at start. Idempotent.
  void restore();

  // The exit status of a run that ended with `status`, and what standard
  // output lost: when a write to it failed, says so once on standard error
  // and gives 1 in place of 0 (a run-time error keeps its own code).
  int finish_output(int status);

 private:
  struct Impl;
  Impl* impl_;
};

}  // namespace zb
