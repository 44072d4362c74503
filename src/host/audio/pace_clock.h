// Keeps the main flow's timeline in step with the wall clock: a position on
// CLOCK_MONOTONIC that advances one driver tick (2048 / 1193180 s) per tick,
// exactly (the odd nanoseconds are carried as a remainder), and sleeps to
// absolute deadlines so the pacing does not drift.
#pragma once
#include <cstdint>

#include "host/system_clock.h"

namespace zb {

class PaceClock {
 public:
  // 2048 / 1193180 s = 1716421 ns and 791220 / 1193180 of a nanosecond.
  static constexpr std::int64_t kTickNs = 1716421;
  static constexpr std::int64_t kTickRemainder = 791220;
  static constexpr std::int64_t kRemainderUnit = 1193180;

  // The position: where the timeline's next tick starts.
  std::int64_t position_ns() const { return pos_ns_; }
  void set_position_ns(std::int64_t ns) {
    pos_ns_ = ns;
    rem_ = 0;
  }
  // Takes over a timeline that stood still from `ns` until `until_ns` (a
  // device found lost only after it had taken nothing for a while): those
  // ticks are stepped at once instead of dropped, so the run ends when it
  // would have.
  void make_up(std::int64_t ns, std::int64_t until_ns) {
    set_position_ns(ns);
    make_up_until_ns_ = until_ns;
  }

  // One tick of the timeline. If the timeline has fallen behind the wall
  // clock it starts again from now (time not stepped, a stopped program's,
  // is not made up) unless it is making up; then
  // it advances by a tick, and once it is more than `max_ahead_ns` ahead of
  // the wall clock it sleeps until it is only `min_ahead_ns` ahead. The gap
  // between the two saves waking up for every 1.7 ms tick.
  void tick(std::int64_t max_ahead_ns, std::int64_t min_ahead_ns);
  // The same tick without the restart: for a timeline whose owner decides
  // itself when it has fallen too far behind (a tone device catches up a
  // short delay, so that the tones after it keep their ticks).
  void advance(std::int64_t max_ahead_ns, std::int64_t min_ahead_ns);

 private:
  void step(std::int64_t now, std::int64_t max_ahead_ns, std::int64_t min_ahead_ns);

  std::int64_t pos_ns_ = 0;
  std::int64_t rem_ = 0;  // in 1/1193180 ns
  std::int64_t make_up_until_ns_ = INT64_MIN;
};

}  // namespace zb
