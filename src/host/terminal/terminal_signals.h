// Putting the terminal back from a signal handler.
//
// Whatever the program changed on its terminal (raw keyboard settings, the
// screen's scroll region) is recorded here, in static storage, before it is
// changed, so that a signal handler can undo it with async-signal-safe calls
// only (tcsetattr, write, sigaction, sigprocmask, raise). The handlers:
// - every signal whose default action ends the process, from outside (no
//   key sends one, the keyboard is raw): SIGTERM, SIGHUP, SIGINT, SIGQUIT,
//   SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGPWR, SIGIO, SIGSTKFLT, and
//   SIGPROF, SIGVTALRM and the real-time signals where no profiler or
//   library has a handler for them: sound muted, terminal put back, the
//   handler that was there before ours called, then the process ends by
//   that same signal;
// - SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS, SIGXCPU,
//   SIGXFSZ: sound muted, terminal put back, then the signal goes on to
//   whatever handled it before;
// - SIGTSTP, SIGTTIN, SIGTTOU: sound muted, terminal put back, process
//   stopped; SIGCONT: raw settings and scroll region again where the run
//   is in the foreground, sound unmuted (a run continued in the background
//   plays on and leaves the terminal alone);
// - SIGWINCH: only noted (take_window_change); the main flow follows the
//   new size itself.
// A signal the process started with ignored stays ignored. Every handler
// holds the others back while it runs, SIGTTOU and SIGTTIN too, so one
// that puts the terminal back from a background job is never stopped with
// the ending signals held.
#pragma once
#include <termios.h>
#include <string_view>

namespace zb {

// The keyboard's settings as found at start and as the run wants them.
void guard_keyboard(int fd, const termios& saved, const termios& raw) noexcept;
// The run no longer wants raw settings; the caller has set the saved ones
// back.
void unguard_keyboard() noexcept;

// The bytes that set the screen up for the run (`enter`) and put it back
// (`leave`) on terminal `fd`; each at most kMaxScreenBytes long (the
// console checks its entry's at set-up, and lays nothing out where they
// would not fit). Recorded before the first `enter` is written.
inline constexpr std::size_t kMaxScreenBytes = 128;
void guard_screen(int fd, std::string_view enter, std::string_view leave) noexcept;
// `enter` has been (or is about to be) written: `leave` is owed at the end.
void screen_entered() noexcept;

// Writes `leave` if owed and sets the saved keyboard settings back.
// Async-signal-safe; safe to call any number of times. `fd` of
// guard_screen is written without blocking: a terminal that holds its
// output gets a few tens of milliseconds to take the bytes, then they are
// dropped.
void put_terminal_back() noexcept;
// Sets the raw settings and writes `enter` again, where the run still
// wants them. Async-signal-safe.
void take_terminal_again() noexcept;

// Installs the handlers above; remove_terminal_signal_handlers gives each
// signal back the disposition it had. Call install before the terminal is
// changed (the guards may still be empty: the handlers then have nothing to
// put back), and from the main thread before other threads start.
void install_terminal_signal_handlers();
void remove_terminal_signal_handlers();

// True once after the window's size changed (SIGWINCH), then false until
// it changes again. Read the new size after it returns true.
bool take_window_change() noexcept;

}  // namespace zb
