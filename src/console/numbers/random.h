// The number services' random generator and its seeding from the time of
// day.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>

#include "console/numbers/clock.h"

namespace zb {

// The 24-bit linear congruential generator.
class Random {
 public:
  static constexpr std::uint32_t kStartState = 327680;  // 0x050000

  // Next state; the result is state / 2^24 as a 32-bit real, in [0, 1).
  float random_unit();

  std::uint32_t state() const { return state_; }
  void set_state(std::uint32_t s) { state_ = s & 0xFFFFFF; }

  // Bits 8..23 from the time of day's encoding, bits 0..7 kept.
  void seed(float time_of_day_seconds);

  // For tools that explore what a sound can do with chosen draws
  // (zingbat-render --list): the next draws take their states from
  // `states` in turn, the last one repeating; an empty span gives the
  // generator back. The span must outlive its use.
  void follow_script(std::span<const std::uint32_t> states) {
    script_ = states;
    script_at_ = 0;
  }
  // Draws made since follow_script.
  std::size_t script_draws() const { return script_at_; }

 private:
  std::uint32_t state_ = kStartState;
  std::span<const std::uint32_t> script_;
  std::size_t script_at_ = 0;
};

// Seconds since midnight as a 32-bit real, from hours..hundredths.
float time_of_day(const LocalTime& t);

// random.seed(time_of_day(clock.local_time())).
void seed_from_clock(Random& random, const Clock& clock);

}  // namespace zb
