// The operating system's clocks: the local time of day, and the monotonic
// clock that the sound path's pacing and the terminal's key waits keep time
// by.
#pragma once
#include <cstdint>
#include <ctime>

#include "console/numbers/clock.h"

namespace zb {

class SystemClock final : public Clock {
 public:
  LocalTime local_time() const override;
};

inline constexpr std::int64_t kNsPerMs = 1'000'000;
inline constexpr std::int64_t kNsPerSecond = 1'000'000'000;

std::int64_t monotonic_ns();
void sleep_until_ns(std::int64_t deadline_ns);  // CLOCK_MONOTONIC, absolute
// A CLOCK_MONOTONIC time in nanoseconds as the timespec that the absolute
// waits take.
timespec timespec_of_ns(std::int64_t ns);
// A wait of `ms` milliseconds (0 or more) as the timespec that the relative
// waits (ppoll) take.
timespec timespec_of_ms(int ms);

}  // namespace zb
