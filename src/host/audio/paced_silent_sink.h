// The speaker without a sound device: nothing is heard, but every tick
// takes its real time on the system clock, as it would on a device (within
// sound_path's play and idle bounds), so a
// run without sound behaves as one with it. Each sound can ring the
// terminal's bell instead, and the notice that says why the run is silent
// is said when the first tone is about to sound. The ticks that sounded go
// to the run's tally of unheard sound (unheard_sound.h).
#pragma once
#include <cstdint>
#include <string>

#include "host/audio/pace_clock.h"
#include "host/audio/real_time_sink.h"
#include "host/audio/sound_path.h"

namespace zb {

class PacedSilentSink final : public RealTimeSink {
 public:
  explicit PacedSilentSink(std::int64_t start_ns = monotonic_ns());

  // `line` goes to `notice` before the first tone sounds; `bell`: each
  // sound rings the terminal's bell.
  void owe_notice(NoticeFn notice, std::string line);
  void set_bell(bool bell) { bell_ = bell; }
  bool bell() const { return bell_; }

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override { idle_ = true; }
  void sound_starts() override;
  void close() override {}

  // Takes the timeline over from a device that stopped taking sound at
  // `ns`: see PaceClock::make_up.
  void make_up_from(std::int64_t ns, std::int64_t now = monotonic_ns()) { clock_.make_up(ns, now); }
  // The timeline's position, for a sink that takes over from here.
  std::int64_t position_ns() const { return clock_.position_ns(); }

 private:
  void say_owed();

  PaceClock clock_;
  bool idle_ = true;
  bool bell_ = false;
  NoticeFn notice_;
  std::string owed_;
};

}  // namespace zb
