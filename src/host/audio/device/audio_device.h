// The sound device: the speaker's ticks synthesised and played in real time
// through the sound server (libpulse) or SDL2, or the kernel's own tone
// device told each change, or, when there is none, a silent sink paced by
// the system clock so that every run behaves the same.
#pragma once
#include <memory>
#include <string>

#include "host/audio/real_time_sink.h"
#include "host/audio/stream_identity.h"

namespace zb {

struct SpeakerOptions {
  int sample_rate = 48000;
  // What the stream plays, for its name in the desktop's mixer.
  std::string plays{stream_identity::kRunPlays};
};

// ZINGBAT_AUDIO chooses one of the ways to play (back_ends.h): "pulse"
// (the sound server, tried again while it is not there), "pipewire"
// (PipeWire itself, likewise), "sdl" (SDL2, SDL_AUDIODRIVER choosing SDL's
// driver), "speaker" (the kernel's tone device, ZINGBAT_SPEAKER naming it),
// "none" (silent, paced, no bell). Unset: the sound server, then PipeWire,
// then SDL, then the speaker device, then the server's sink without a
// server, which keeps trying to reach one; any other value is said, and
// then the same.
//
// `notice` receives the lines that tell the user the run goes on without
// sound and, later, that sound is back; they are said when a sound is
// about to be heard (or lost while one plays), never for a run that makes
// no sound. Without a device each sound rings the terminal's bell.
std::unique_ptr<RealTimeSink> open_speaker(NoticeFn notice, SpeakerOptions options = {});

}  // namespace zb
