/*
 * Steps the timeline one tick a call and sleeps only when it is too far ahead; tick() and
 * advance() differ just in whether a late position is first moved up to now.
 */
#include "host/audio/pace_clock.h"

namespace zb {

static_assert(PaceClock::kTickNs * PaceClock::kRemainderUnit + PaceClock::kTickRemainder ==
                  2048LL * 1'000'000'000LL,
              "one driver tick is 2048 periods of the 1193180 Hz timer");

void PaceClock::tick(std::int64_t max_ahead_ns, std::int64_t min_ahead_ns) {
  const std::int64_t now = monotonic_ns();
  // After make_up() from 100 ms to 600 ms, about 291 ticks pass here without a restart.
  if (pos_ns_ < now && pos_ns_ >= make_up_until_ns_) set_position_ns(now);
  step(now, max_ahead_ns, min_ahead_ns);
}

void PaceClock::advance(std::int64_t max_ahead_ns, std::int64_t min_ahead_ns) {
  step(monotonic_ns(), max_ahead_ns, min_ahead_ns);
}

void PaceClock::step(std::int64_t now, std::int64_t max_ahead_ns, std::int64_t min_ahead_ns) {
  pos_ns_ += kTickNs;
  rem_ += kTickRemainder;
  // Two ticks give 1582440, which carries one nanosecond and leaves 389260.
  if (rem_ >= kRemainderUnit) {
    rem_ -= kRemainderUnit;
    ++pos_ns_;
  }
  if (pos_ns_ - now > max_ahead_ns) sleep_until_ns(pos_ns_ - min_ahead_ns);
}

}  // namespace zb
