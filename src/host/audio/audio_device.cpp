/*
 * Tries SDL first; if that fails, passes the reason to notice, when there is one, and returns a
 * silent paced sink, so the caller gets a sink either way.
 */
#include "host/audio/audio_device.h"

#include "host/audio/paced_silent_sink.h"
#include "host/audio/sdl_sink.h"

namespace zb {

std::unique_ptr<SpeakerSink> open_speaker(std::function<void(const std::string&)> notice,
                                          SpeakerOptions options) {
  std::string why;
  if (auto sink = SdlSink::open(options.sample_rate, notice, why)) return sink;
  if (notice) notice("No sound device, so the run goes on without sound (" + why + ").");
  return std::make_unique<PacedSilentSink>();
}

}  // namespace zb
