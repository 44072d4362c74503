// The paced timeline when it has fallen behind the wall clock: time that
// was not stepped (a stopped program's) is dropped, but a timeline taken
// over from a lost device makes up the wait that found the loss.
#include <gtest/gtest.h>

#include "host/audio/pace_clock.h"

namespace zb {
namespace {

constexpr std::int64_t kMs = 1'000'000;

// Exactly n ticks after `from`, with the carried nanoseconds.
std::int64_t ticks_after(std::int64_t from, std::int64_t n) {
  return from + n * PaceClock::kTickNs + n * PaceClock::kTickRemainder / PaceClock::kRemainderUnit;
}

TEST(PaceClock, BehindTheClockItRestartsFromNowUnlessItMakesUp) {
  struct Case {
    const char* what;
    bool make_up;
  };
  for (const Case c : {Case{"dropped", false}, Case{"made up", true}}) {
    SCOPED_TRACE(c.what);
    PaceClock clock;
    const std::int64_t past = monotonic_ns() - 10'000 * kMs;
    if (c.make_up) {
      clock.make_up(past, monotonic_ns());
    } else {
      clock.set_position_ns(past);
    }
    const std::int64_t before = monotonic_ns();
    for (int i = 0; i < 10; ++i) clock.tick(30 * kMs, 10 * kMs);
    if (c.make_up) {
      EXPECT_EQ(clock.position_ns(), ticks_after(past, 10)) << "every tick stepped from the past";
    } else {
      EXPECT_GE(clock.position_ns(), ticks_after(before, 1));
    }
  }
}

TEST(PaceClock, MakingUpEndsWhereTheTimelineStoodStill) {
  PaceClock clock;
  const std::int64_t until = monotonic_ns();
  clock.make_up(until - 5 * kMs, until);
  while (clock.position_ns() < until) clock.tick(30 * kMs, 10 * kMs);
  // Left behind again later (the program stopped): not made up any more.
  while (monotonic_ns() < until + 2 * kMs) {
  }
  clock.set_position_ns(until + kMs);
  const std::int64_t before = monotonic_ns();
  clock.tick(30 * kMs, 10 * kMs);
  EXPECT_GE(clock.position_ns(), before);
}

}  // namespace
}  // namespace zb
