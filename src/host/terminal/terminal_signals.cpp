#include "host/terminal/terminal_signals.h"

#include <unistd.h>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/raise_default.h"
#include "host/signal_bridge.h"
#include "host/write_all.h"

namespace zb {

namespace {

// Everything a handler reads. Written by the main flow only while the
// flag that makes it used is clear, so a handler never sees half of it.
struct TerminalGuard {
  int keyboard_fd = -1;
  termios saved{};
  termios raw{};
  volatile std::sig_atomic_t keyboard_wanted = 0;  // raw settings belong to the run
  volatile std::sig_atomic_t keyboard_raw = 0;     // raw settings are in force

  int screen_fd = -1;
  std::array<char, kMaxScreenBytes> enter{};
  std::array<char, kMaxScreenBytes> leave{};
  std::size_t enter_length = 0;
  std::size_t leave_length = 0;
  volatile std::sig_atomic_t screen_wanted = 0;   // the run uses the scroll region
  volatile std::sig_atomic_t screen_changed = 0;  // `leave` is owed
};

TerminalGuard guard;

// Every signal whose default action ends the process and that someone
// may send (kill -USR1, timeout -s ALRM, a UPS daemon's SIGPWR): a tone
// device would sound on after it. Left alone: the profilers' timers
// (SIGPROF, SIGVTALRM) and the real-time signals, which libraries use.
constexpr std::array<int, 9> kEndSignals = {SIGTERM, SIGHUP,  SIGINT,  SIGQUIT, SIGPIPE,
                                            SIGUSR1, SIGUSR2, SIGALRM, SIGPWR};
constexpr std::array<int, 8> kCrashSignals = {SIGSEGV, SIGBUS,  SIGFPE, SIGILL,
                                              SIGABRT, SIGTRAP, SIGSYS, SIGXCPU};
constexpr std::array<int, 2> kJobSignals = {SIGTSTP, SIGCONT};
// Room for every signal number Linux has.
constexpr int kSignalSlots = 65;
struct sigaction previous[kSignalSlots];
bool installed = false;

void on_end_signal(int sig) {
  signal_mute_sound();
  put_terminal_back();
  // A handler that was there before ours (the render tool's, which removes
  // its unfinished files) has its turn; it ends the process, or we do.
  const struct sigaction& before = previous[sig];
  if (!(before.sa_flags & SA_SIGINFO) && before.sa_handler != SIG_DFL &&
      before.sa_handler != SIG_IGN) {
    before.sa_handler(sig);
  }
  set_default_and_raise(sig);
}

void on_crash_signal(int sig) {
  const int saved_errno = errno;
  signal_mute_sound();  // a tone device would sound on after the process
  put_terminal_back();
  // The fault goes on to whoever handled it before (the default action, a
  // sanitizer's report): a fault recurs when the handler returns, and an
  // abort or a raised signal is raised once more.
  sigaction(sig, &previous[sig], nullptr);
  raise(sig);
  errno = saved_errno;
}

// Stops the process by `sig` with our handler put back afterwards, then
// takes the terminal and the sound again. The kernel does not stop an
// orphaned process group (nobody could continue it), and then no SIGCONT
// follows: the run goes on as before.
void stop_and_take_back(int sig) {
  struct sigaction ours {};
  sigaction(sig, nullptr, &ours);
  set_default_and_raise(sig);  // stops here until SIGCONT
  sigaction(sig, &ours, nullptr);
  take_terminal_again();
  signal_unmute_sound();
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  signal_mute_sound();
  put_terminal_back();
  // The sound server's sink corks its stream and then stops the process
  // itself (stop_from_main_flow), as soon as its poll sees this.
  if (!signal_defer_stop()) stop_and_take_back(sig);
  errno = saved_errno;
}

// The deferred stop, on the main flow: the same stop as in the handler.
void stop_from_main_flow() { stop_and_take_back(SIGTSTP); }

void on_continue_signal(int) {
  const int saved_errno = errno;
  take_terminal_again();
  signal_unmute_sound();
  errno = saved_errno;
}

// Set by SIGWINCH; the main flow reads the new size when it next writes
// or waits (take_window_change).
volatile std::sig_atomic_t window_changed = 0;

void on_window_signal(int) { window_changed = 1; }

void install(int sig, void (*handler)(int)) {
  // A signal the process was started with ignored (nohup, a shell without
  // job control) stays ignored.
  sigaction(sig, nullptr, &previous[sig]);
  const bool ignored =
      previous[sig].sa_handler == SIG_IGN && !(previous[sig].sa_flags & SA_SIGINFO);
  if (ignored && sig != SIGCONT) return;
  struct sigaction sa {};
  sa.sa_handler = handler;
  sigemptyset(&sa.sa_mask);
  // No handler runs inside another: a signal arriving meanwhile waits.
  for (int s : kEndSignals) sigaddset(&sa.sa_mask, s);
  for (int s : kJobSignals) sigaddset(&sa.sa_mask, s);
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, &previous[sig]);
}

}  // namespace

void guard_keyboard(int fd, const termios& saved, const termios& raw) noexcept {
  guard.keyboard_wanted = 0;
  guard.keyboard_fd = fd;
  guard.saved = saved;
  guard.raw = raw;
  guard.keyboard_raw = 1;     // set before the settings change: a signal in
  guard.keyboard_wanted = 1;  // between puts back what is already back
}

void unguard_keyboard() noexcept {
  guard.keyboard_wanted = 0;
  guard.keyboard_raw = 0;
}

void guard_screen(int fd, std::string_view enter, std::string_view leave) noexcept {
  guard.screen_wanted = 0;
  guard.screen_fd = fd;
  guard.enter_length = enter.size() < kMaxScreenBytes ? enter.size() : kMaxScreenBytes;
  guard.leave_length = leave.size() < kMaxScreenBytes ? leave.size() : kMaxScreenBytes;
  std::memcpy(guard.enter.data(), enter.data(), guard.enter_length);
  std::memcpy(guard.leave.data(), leave.data(), guard.leave_length);
}

void screen_entered() noexcept {
  guard.screen_changed = 1;
  guard.screen_wanted = 1;
}

void put_terminal_back() noexcept {
  if (guard.screen_changed) {
    guard.screen_changed = 0;
    write_all(guard.screen_fd, {guard.leave.data(), guard.leave_length});
  }
  if (guard.keyboard_raw) {
    guard.keyboard_raw = 0;
    tcsetattr(guard.keyboard_fd, TCSANOW, &guard.saved);
  }
}

void take_terminal_again() noexcept {
  // Always set again, not only when put back here: whoever ran on the
  // terminal while the process was stopped may have changed it.
  if (guard.keyboard_wanted) {
    guard.keyboard_raw = 1;
    tcsetattr(guard.keyboard_fd, TCSANOW, &guard.raw);
  }
  if (guard.screen_wanted) {
    guard.screen_changed = 1;
    write_all(guard.screen_fd, {guard.enter.data(), guard.enter_length});
  }
}

void install_terminal_signal_handlers() {
  if (installed) return;
  installed = true;
  for (int s : kEndSignals) install(s, on_end_signal);
  for (int s : kCrashSignals) install(s, on_crash_signal);
  install(SIGTSTP, on_stop_signal);
  install(SIGCONT, on_continue_signal);
  set_stop_action(&stop_from_main_flow);
  install(SIGWINCH, on_window_signal);
}

bool take_window_change() noexcept {
  if (!window_changed) return false;
  // Cleared before the caller reads the size: a change that comes while
  // it does is seen next time.
  window_changed = 0;
  return true;
}

void remove_terminal_signal_handlers() {
  if (!installed) return;
  installed = false;
  for (int s : kEndSignals) sigaction(s, &previous[s], nullptr);
  for (int s : kCrashSignals) sigaction(s, &previous[s], nullptr);
  for (int s : kJobSignals) sigaction(s, &previous[s], nullptr);
  set_stop_action(nullptr);
  sigaction(SIGWINCH, &previous[SIGWINCH], nullptr);
}

}  // namespace zb
