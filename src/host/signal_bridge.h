// What the terminal's signal handlers and the sound path tell each other.
// The handlers (host/terminal/terminal_signals) mute the sound, count the
// continues and hand a stop to the main flow; the sinks read the mute and
// the count, and take the stop. Kept by the sound layer
// (host/audio/audio_signals.cpp), in lock-free atomics, process-wide
// because a handler has no other way in.
#pragma once

namespace zb {

// For signal handlers: async-signal-safe. Muting makes the device play
// silence at once (a tone device is told silence there and then);
// unmuting lets the sound through again (the tone device is told its tone
// again), and tells the sinks that the process was stopped and goes on
// (stopped time is not a device that took no sound).
void signal_mute_sound() noexcept;
void signal_unmute_sound() noexcept;
bool sound_muted() noexcept;
// How many times the process has been continued (SIGCONT) so far.
unsigned continue_count() noexcept;

// A stop (SIGTSTP) that the sound server's sink takes on the main flow, so
// that it can cork the stream first: a stopped program falls silent at
// once, not when the server's buffer runs dry.
//
// For the stop handler, async-signal-safe: true when the main flow will
// stop the process (the handler has only put the terminal back), false
// when the handler must stop it itself.
bool signal_defer_stop() noexcept;
// The terminal layer's way to stop the process from the main flow and take
// the terminal again after the continue.
void set_stop_action(void (*stop_now)());
// For the sink: the file descriptor its poll watches for a stop, whether
// stops are deferred (while a stream plays), and the stop itself.
int stop_wake_fd();
void set_stops_deferred(bool on);
bool take_pending_stop();
void run_stop_action();

}  // namespace zb
