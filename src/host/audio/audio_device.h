// The sound device: the speaker's ticks synthesised and played through SDL
// in real time, or, when no device can be opened, a silent sink paced by
// the system clock so that every run behaves the same.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "tone/sink.h"

namespace zb {

struct SpeakerOptions {
  int sample_rate = 48000;
};

// `notice` receives the one line that says why the run goes on silently
// (no device at start, or the device lost in the middle of a run).
std::unique_ptr<SpeakerSink> open_speaker(std::function<void(const std::string&)> notice,
                                          SpeakerOptions options = {});

// For signal handlers: async-signal-safe. Muting makes the device play
// silence at once; unmuting lets the sound through again.
void signal_mute_sound() noexcept;
void signal_unmute_sound() noexcept;
bool sound_muted() noexcept;

}  // namespace zb
