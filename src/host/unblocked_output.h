// Standard output's terminal, written without ever waiting for it.
//
// A terminal can hold its output (the Linux console's Scroll Lock, a line's
// flow control, tcflow(TCOOFF)); a write to it then waits until it lets go,
// and a main flow waiting there holds the sound too (a tone device left
// sounding, a bell-mode alarm frozen). So the screen's and the bell's bytes
// go through a file description of their own, opened on the same terminal
// with O_NONBLOCK (the one standard output shares with the shell is left
// as it is), and what the terminal does not take at once is the writer's
// to keep or to drop.
#pragma once
#include <string_view>

namespace zb {

// The descriptor: opened on the first call (from the main flow, before the
// signal handlers need it), -1 where standard output is no terminal. Where
// the terminal cannot be opened again, standard output itself, written
// only when poll says the terminal takes bytes.
int unblocked_terminal() noexcept;

// Writes what the terminal takes of `bytes` now: how many bytes it took
// (0 while it holds its output), or -1 with errno for a write that
// failed. Async-signal-safe.
long write_unblocked(int fd, std::string_view bytes) noexcept;

// write_unblocked until all is taken, waiting for the terminal to take
// more for `max_wait_ms` at most in all. 0, the errno of a failed write,
// or EAGAIN when the terminal held the rest. Async-signal-safe.
int write_within(int fd, std::string_view bytes, int max_wait_ms) noexcept;

}  // namespace zb
