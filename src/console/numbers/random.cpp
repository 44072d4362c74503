#include "console/numbers/random.h"

#include <algorithm>
#include <bit>

namespace zb {

namespace {

// The generator: state := (state * 0xFD43FD + 0xC39EC3) mod 2^24. The
// multiplier is 1 mod 4 and the increment odd, so the period is the full 2^24.
constexpr std::uint32_t kMultiplier = 16598013;     // 0xFD43FD
constexpr std::uint32_t kIncrement = 12820163;      // 0xC39EC3
constexpr std::uint32_t kStateMask = 0xFFFFFF;      // modulus 2^24
constexpr float kStateToUnit = 1.0f / 16777216.0f;  // 2^-24, exact

}  // namespace

float Random::random_unit() {
  if (!script_.empty()) {
    state_ = script_[std::min(script_at_++, script_.size() - 1)] & kStateMask;
    return static_cast<float>(state_) * kStateToUnit;
  }
  state_ =
      static_cast<std::uint32_t>((std::uint64_t{state_} * kMultiplier + kIncrement) & kStateMask);
  return static_cast<float>(state_) * kStateToUnit;
}

void Random::seed(float time_of_day_seconds) {
  const double wide = time_of_day_seconds;  // exact
  const auto upper = static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(wide) >> 32);
  const std::uint32_t w = (upper & 0xFFFF) ^ (upper >> 16);
  state_ = (w << 8) | (state_ & 0xFF);
}

float time_of_day(const LocalTime& t) {
  const long hundredths =
      ((static_cast<long>(t.hours) * 60 + t.minutes) * 60 + t.seconds) * 100 + t.hundredths;
  // Divided with the 64-bit significand, then rounded once more to 32 bits.
  return static_cast<float>(static_cast<long double>(hundredths) / 100.0L);
}

void seed_from_clock(Random& random, const Clock& clock) {
  random.seed(time_of_day(clock.local_time()));
}

}  // namespace zb
