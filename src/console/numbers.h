// Number services: the random generator, its seeding, rounding to 16-bit
// integers, reading numbers from texts, writing integers as texts, and the
// real functions with the errors they raise.
#pragma once
#include <cstdint>
#include <source_location>
#include <span>

#include "console/clock.h"
#include "console/text.h"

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

// Nearest integer, halves to even; "Overflow" outside -32768..32767 or NaN.
std::int16_t round_to_int(double x, std::source_location where = std::source_location::current());

// The value of the number at the start of a text (decimal or &H/&O radix
// form, with the type marks # ! % &); "Overflow", "Type mismatch".
double number_value(const Text& text, std::source_location where = std::source_location::current());

// A blank or "-", then the digits: 3 -> " 3", -12 -> "-12".
Text integer_text(std::int16_t value);

// The real functions with their error rules: "Illegal function call" for no
// real result, a pole or total loss of precision, "Overflow" for a result
// too large.
double real_sin(double x, std::source_location where = std::source_location::current());
double real_tan(double x, std::source_location where = std::source_location::current());
double real_pow(double x, double y, std::source_location where = std::source_location::current());

// A double stored into a 32-bit real variable: rounded to nearest;
// "Overflow" when it is too large for a 32-bit real or not a number.
float store_single(double x, std::source_location where = std::source_location::current());

}  // namespace zb
