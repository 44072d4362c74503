// The sound device: the speaker's ticks synthesised and played in real time
// through the sound server (libpulse) or SDL2, or the kernel's own tone
// device told each change, or, when there is none, a silent sink paced by
// the system clock so that every run behaves the same.
#pragma once
#include <memory>
#include <string>

#include "host/audio/device_sink.h"

namespace zb {

struct SpeakerOptions {
  int sample_rate = 48000;
};

// ZINGBAT_AUDIO chooses: "pulse" (the sound server, tried again while it is
// not there), "sdl" (SDL2, SDL_AUDIODRIVER choosing SDL's driver),
// "speaker" (the kernel's tone device, ZINGBAT_SPEAKER naming it), "none"
// (silent, paced, no bell). Unset: the sound server, then SDL, then the
// speaker device, then the server's sink without a server, which keeps
// trying to reach one.
//
// `notice` receives the lines that tell the user the run goes on without
// sound and, later, that sound is back; they are said when a sound is
// about to be heard (or lost while one plays), never for a run that makes
// no sound. Without a device each sound rings the terminal's bell.
std::unique_ptr<DeviceSink> open_speaker(NoticeFn notice, SpeakerOptions options = {});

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
