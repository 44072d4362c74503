// The speaker without a sound device: nothing is heard, but every tick
// takes its real time on the system clock, as it would on a device, so a
// run without sound behaves as one with it.
#pragma once
#include <cstdint>

#include "host/audio/pace_clock.h"
#include "tone/sink.h"

namespace zb {

class PacedSilentSink final : public SpeakerSink {
 public:
  // While sound plays the timeline keeps between 10 and 30 ms ahead of the
  // wall clock, as the device's buffer would let it; idle, it follows the
  // clock within 10 ms. Either way the main flow wakes about every 10-20 ms.
  static constexpr std::int64_t kPlayMaxAheadNs = 30'000'000;
  static constexpr std::int64_t kPlayMinAheadNs = 10'000'000;
  static constexpr std::int64_t kIdleMaxAheadNs = 10'000'000;

  explicit PacedSilentSink(std::int64_t start_ns = monotonic_ns());

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override { idle_ = true; }
  void close() override {}

 private:
  PaceClock clock_;
  bool idle_ = true;
};

}  // namespace zb
