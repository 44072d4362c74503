#include "host/terminal/terminal_signals.h"

#include <pthread.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>

#include "host/raise_default.h"
#include "host/signal_bridge.h"
#include "host/unblocked_output.h"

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

// A terminal that holds its output is given this long to take the bytes
// that put it back; then they are dropped, and an ending signal still ends
// the run at once.
constexpr int kHeldTerminalWaitMs = 40;

// What each signal does to a run. A tone device sounds on after the
// process, so every signal whose default action ends the process ends it
// through a handler that silences it first, and every one that stops it
// stops it through one.
enum class Handling {
  End,       // from outside: silence, terminal back, end by the same signal
  Crash,     // our own fault (or a resource limit): silence, then go on
  Stop,      // silence, terminal back, stopped; taken again after SIGCONT
  Continue,  // terminal and tone again
  Window,    // only noted
  // Ends the process by default, but profilers (SIGPROF, SIGVTALRM) and
  // libraries (the real-time signals) install handlers of their own: an
  // end signal only where nothing has taken it.
  EndUnlessTaken,
};

struct SignalRow {
  int sig;
  Handling handling;
};

// SIGKILL and SIGSTOP reach no handler. SIGXFSZ is ignored by both
// programs (a write past a file-size limit fails instead), and a signal
// found ignored stays ignored: its row is for a program that leaves it at
// its default. The real-time signals are added by number.
constexpr SignalRow kSignalTable[] = {
    {SIGTERM, Handling::End},
    {SIGHUP, Handling::End},
    {SIGINT, Handling::End},
    {SIGQUIT, Handling::End},
    {SIGPIPE, Handling::End},
    {SIGUSR1, Handling::End},
    {SIGUSR2, Handling::End},
    {SIGALRM, Handling::End},
    {SIGPWR, Handling::End},
    {SIGIO, Handling::End},
    {SIGSTKFLT, Handling::End},
    {SIGSEGV, Handling::Crash},
    {SIGBUS, Handling::Crash},
    {SIGFPE, Handling::Crash},
    {SIGILL, Handling::Crash},
    {SIGABRT, Handling::Crash},
    {SIGTRAP, Handling::Crash},
    {SIGSYS, Handling::Crash},
    {SIGXCPU, Handling::Crash},
    {SIGXFSZ, Handling::Crash},
    {SIGTSTP, Handling::Stop},
    {SIGTTIN, Handling::Stop},
    {SIGTTOU, Handling::Stop},
    {SIGCONT, Handling::Continue},
    {SIGWINCH, Handling::Window},
    {SIGPROF, Handling::EndUnlessTaken},
    {SIGVTALRM, Handling::EndUnlessTaken},
};
// Room for every signal number Linux has.
constexpr int kSignalSlots = 65;
struct sigaction previous[kSignalSlots];
bool ours[kSignalSlots];  // our handler is in place
bool installed = false;
// What every handler holds back while it runs, SIGTTOU and SIGTTIN among
// them: a handler that puts the terminal back from a background job is
// then let do it by the kernel instead of being stopped with the ending
// signals held.
sigset_t handler_mask;
// The signal of a stop the main flow makes (the sound server's sink).
volatile std::sig_atomic_t deferred_stop_signal = SIGTSTP;

// Whether this process's group is the foreground one of terminal `fd`.
// Not a terminal, or none controlling: nothing to leave to anyone else.
bool owns_terminal(int fd) noexcept {
  const int saved_errno = errno;
  const pid_t group = tcgetpgrp(fd);
  errno = saved_errno;
  return group < 0 || group == getpgrp();
}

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
  // From the main flow as from a handler: the terminal is taken again
  // with every handled signal held back, as the handlers do.
  sigset_t before;
  pthread_sigmask(SIG_BLOCK, &handler_mask, &before);
  struct sigaction ours {};
  sigaction(sig, nullptr, &ours);
  set_default_and_raise(sig);  // stops here until SIGCONT
  sigaction(sig, &ours, nullptr);
  take_terminal_again();
  signal_unmute_sound();
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void on_stop_signal(int sig) {
  const int saved_errno = errno;
  signal_mute_sound();
  put_terminal_back();
  // The sound server's sink corks its stream and then stops the process
  // itself (stop_from_main_flow), as soon as its poll sees this.
  deferred_stop_signal = sig;
  if (!signal_defer_stop()) stop_and_take_back(sig);
  errno = saved_errno;
}

// The deferred stop, on the main flow: the same stop as in the handler.
void stop_from_main_flow() { stop_and_take_back(deferred_stop_signal); }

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

void (*handler_of(Handling h))(int) {
  switch (h) {
    case Handling::End:
    case Handling::EndUnlessTaken: return on_end_signal;
    case Handling::Crash: return on_crash_signal;
    case Handling::Stop: return on_stop_signal;
    case Handling::Continue: return on_continue_signal;
    case Handling::Window: return on_window_signal;
  }
  return nullptr;
}

template <typename Fn>
void for_each_handled(Fn fn) {
  for (const SignalRow& row : kSignalTable) fn(row.sig, row.handling);
  for (int sig = SIGRTMIN; sig <= SIGRTMAX && sig < kSignalSlots; ++sig) {
    fn(sig, Handling::EndUnlessTaken);
  }
}

void install(int sig, Handling handling) {
  sigaction(sig, nullptr, &previous[sig]);
  const struct sigaction& before = previous[sig];
  // A signal the process was started with ignored (nohup, a shell without
  // job control) stays ignored.
  const bool ignored = before.sa_handler == SIG_IGN && !(before.sa_flags & SA_SIGINFO);
  if (ignored && sig != SIGCONT) return;
  const bool taken = (before.sa_flags & SA_SIGINFO) || before.sa_handler != SIG_DFL;
  if (handling == Handling::EndUnlessTaken && taken) return;
  struct sigaction sa {};
  sa.sa_handler = handler_of(handling);
  // No handler runs inside another: a signal arriving meanwhile waits.
  sa.sa_mask = handler_mask;
  sa.sa_flags = SA_RESTART;
  sigaction(sig, &sa, nullptr);
  ours[sig] = true;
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
    (void)write_within(guard.screen_fd, {guard.leave.data(), guard.leave_length},
                       kHeldTerminalWaitMs);
  }
  if (guard.keyboard_raw) {
    guard.keyboard_raw = 0;
    tcsetattr(guard.keyboard_fd, TCSANOW, &guard.saved);
  }
}

void take_terminal_again() noexcept {
  // A run continued in the background (bg, or a bare SIGCONT after the
  // shell took the terminal back) plays on and leaves the terminal to
  // whoever has it; the SIGCONT of a later fg takes it.
  if (!owns_terminal(guard.keyboard_wanted ? guard.keyboard_fd : guard.screen_fd)) return;
  // Always set again, not only when put back here: whoever ran on the
  // terminal while the process was stopped may have changed it.
  if (guard.keyboard_wanted) {
    guard.keyboard_raw = 1;
    tcsetattr(guard.keyboard_fd, TCSANOW, &guard.raw);
  }
  if (guard.screen_wanted) {
    guard.screen_changed = 1;
    (void)write_within(guard.screen_fd, {guard.enter.data(), guard.enter_length},
                       kHeldTerminalWaitMs);
  }
}

void install_terminal_signal_handlers() {
  if (installed) return;
  installed = true;
  sigemptyset(&handler_mask);
  for_each_handled([](int sig, Handling h) {
    if (h != Handling::Crash) sigaddset(&handler_mask, sig);
  });
  for_each_handled(install);
  set_stop_action(&stop_from_main_flow);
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
  for_each_handled([](int sig, Handling) {
    if (ours[sig]) sigaction(sig, &previous[sig], nullptr);
    ours[sig] = false;
  });
  set_stop_action(nullptr);
}

}  // namespace zb
