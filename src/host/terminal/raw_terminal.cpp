#include "host/terminal/raw_terminal.h"

#include <unistd.h>
#include <csignal>

#include "host/terminal/terminal_signals.h"

namespace zb {

termios raw_settings(const termios& original) {
  termios t = original;
  // Input.
  t.c_iflag &= ~IXON;    // Ctrl-S and Ctrl-Q arrive as 19 and 17 instead of pausing output
  t.c_iflag &= ~ICRNL;   // Enter arrives as 13, the PC's code, not turned into 10
  t.c_iflag &= ~INLCR;   // and Ctrl-J as 10, not turned into 13
  t.c_iflag &= ~IGNCR;   // no carriage return is thrown away
  t.c_iflag &= ~BRKINT;  // a break on a serial line sends no SIGINT
  t.c_iflag &= ~INPCK;   // no parity checking of typed bytes
  t.c_iflag &= ~ISTRIP;  // all eight bits stay: UTF-8 needs them
  // Local modes.
  t.c_lflag &= ~ECHO;    // nothing typed is shown; the program writes what it means to
  t.c_lflag &= ~ICANON;  // bytes arrive as typed, not a line at a time
  t.c_lflag &= ~ISIG;    // Ctrl-C, Ctrl-Z, Ctrl-\ arrive as 3, 26, 28 and stop nothing
  t.c_lflag &= ~IEXTEN;  // Ctrl-V and Ctrl-O arrive as keys, not taken by the driver
  // Control modes.
  t.c_cflag &= ~CSIZE;
  t.c_cflag |= CS8;  // eight-bit bytes
  // Output processing (OPOST) stays as it was: the program writes CR LF
  // itself, and lines that other parts write to standard error keep their
  // line ends.
  t.c_cc[VMIN] = 1;   // a read returns once one byte is there; the program
  t.c_cc[VTIME] = 0;  // polls before reading, so no read waits on its own
  return t;
}

RawMode::RawMode(int fd) : fd_(fd) {
  if (!isatty(fd_) || tcgetattr(fd_, &saved_) != 0) return;
  const termios raw = raw_settings(saved_);
  guard_keyboard(fd_, saved_, raw);
  // TCSANOW keeps keys typed before the start: they wait for the first
  // polls, as in the PC's keyboard buffer.
  if (tcsetattr(fd_, TCSANOW, &raw) != 0) {
    unguard_keyboard();
    return;
  }
  active_ = true;
}

void RawMode::restore() {
  if (!active_) return;
  active_ = false;
  // No handler may run between the two steps: a SIGCONT there would set
  // raw mode again for a run that no longer wants it.
  sigset_t all{}, before{};
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &before);
  tcsetattr(fd_, TCSANOW, &saved_);
  unguard_keyboard();
  sigprocmask(SIG_SETMASK, &before, nullptr);
}

}  // namespace zb
