// The speaker without a sound device: nothing is heard, but every tick
// takes its real time on the system clock, as it would on a device, so a
// run without sound behaves as one with it.
#pragma once
#include <cstdint>

#include "host/pace_clock.h"
#include "tone/sink.h"

namespace zb {

class PacedSilentSink final : public SpeakerSink {
 public:
  // How far the timeline may run ahead of the wall clock while sound
  // plays, as a device's buffer would let it; idle, it follows the clock.
  explicit PacedSilentSink(std::int64_t lead_ns, std::int64_t start_ns = monotonic_ns());

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override { idle_ = true; }
  void close() override {}

 private:
  PaceClock clock_;
  std::int64_t lead_ns_;
  bool idle_ = true;
};

}  // namespace zb
