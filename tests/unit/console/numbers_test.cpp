// The number services: generator, seeding, rounding, reading and writing
// numbers, real functions and their run-time errors.
#include "console/numbers/conversions.h"
#include "console/numbers/random.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "console/errors.h"
#include "support/run_error.h"

namespace zb {
namespace {

using namespace std::string_literals;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int kNone = 0;  // no run-time error expected

using test::error_of;

// --- Generator -----------------------------------------------------------

struct DrawCase {
  const char* name;
  std::uint32_t start_state;
  std::vector<std::uint32_t> draws;  // in units of 2^-24
};

TEST(RandomUnit, FirstDrawsFromKnownStates) {
  const DrawCase cases[] = {
      {"unseeded", Random::kStartState, {11837123, 8949370, 9722709}},
      {"midnight", 0, {12820163, 6000250, 1792853}},
      {"noon", 0x58E500, {9236419}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Random r;
    r.set_state(c.start_state);
    for (std::uint32_t draw : c.draws) {
      EXPECT_EQ(r.random_unit(), static_cast<float>(draw) / 16777216.0f);
      EXPECT_EQ(r.state(), draw);
    }
  }
  Random fresh;
  EXPECT_FLOAT_EQ(fresh.random_unit(), 0.7055475115776062f);
  EXPECT_FLOAT_EQ(fresh.random_unit(), 0.5334240198135376f);
  EXPECT_FLOAT_EQ(fresh.random_unit(), 0.5795186161994934f);
}

// One pass over the whole period: every state once, so the draw never
// reaches 1. (What the sound pick makes of the draws is the sound table's
// test.)
TEST(RandomUnit, FullPeriod) {
  Random r;
  const std::uint32_t start = r.state();
  float largest = 0;
  std::uint32_t steps = 0;
  do {
    const float u = r.random_unit();
    largest = std::max(largest, u);
    ++steps;
  } while (r.state() != start && steps <= 16777216);
  EXPECT_EQ(steps, 16777216u);
  EXPECT_EQ(largest, 16777215.0f / 16777216.0f);
  EXPECT_LT(largest, 1.0f);
}

// A script stands in for the generator draw by draw, its last state
// repeating; taking it away lets the generator go on from where the script
// left the state, as if that state had been drawn.
TEST(RandomUnit, ScriptedDrawsThenTheGeneratorAgain) {
  const std::vector<std::uint32_t> script = {0, 16777215, 8388608};
  Random r;
  r.follow_script(script);
  EXPECT_EQ(r.random_unit(), 0.0f);
  EXPECT_EQ(r.random_unit(), 16777215.0f / 16777216.0f);
  EXPECT_EQ(r.random_unit(), 0.5f);
  EXPECT_EQ(r.random_unit(), 0.5f);
  EXPECT_EQ(r.script_draws(), 4u);
  r.follow_script({});
  Random after;
  after.set_state(8388608);
  EXPECT_EQ(r.random_unit(), after.random_unit());
  EXPECT_EQ(r.script_draws(), 0u);
}

struct TimeCase {
  LocalTime time;
  float seconds;
  std::uint32_t seeded_state;  // from the start state, whose low byte is 0
};

TEST(Seeding, TimeOfDayAndSeedState) {
  const TimeCase cases[] = {
      {{0, 0, 0, 0}, 0.0f, 0x000000},
      {{12, 0, 0, 0}, 43200.0f, 0x58E500},
      {{13, 45, 30, 25}, 49530.25f, 0x6FA000},
      // past 18:12:16 only 1/128 second is kept, and the seed sees even less
      {{18, 12, 16, 1}, 65536.0078125f, 0x40F000},
      {{18, 12, 16, 0}, 65536.0f, 0x40F000},
      {{23, 59, 59, 99}, 86399.9921875f, 0x570A00},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seconds);
    EXPECT_EQ(time_of_day(c.time), c.seconds);
    Random r;
    seed_from_clock(r, FixedClock(c.time));
    EXPECT_EQ(r.state(), c.seeded_state);
  }
}

TEST(Seeding, TakesTheEncodingsUpperHalfAndKeepsTheLowByte) {
  // 49530.25 is 0x40E82F48_00000000: 0x2F48 ^ 0x40E8 = 0x6FA0.
  Random r;
  r.set_state(0xABCDEF);
  r.seed(49530.25f);
  EXPECT_EQ(r.state(), 0x6FA0EFu);
  r.seed(0.0f);
  EXPECT_EQ(r.state(), 0x0000EFu);
}

// --- round_to_int --------------------------------------------------------

struct RoundCase {
  double x;
  int result;
  int error;
};

TEST(RoundToInt, HalvesToEvenAndTheSixteenBitLimits) {
  const RoundCase cases[] = {
      {0.5, 0, kNone},
      {1.5, 2, kNone},
      {2.5, 2, kNone},
      {3.5, 4, kNone},
      {-0.5, 0, kNone},
      {-1.5, -2, kNone},
      {-2.5, -2, kNone},
      {2.4, 2, kNone},
      {2.6, 3, kNone},
      {-2.6, -3, kNone},
      {0.49999999999999994, 0, kNone},
      {32767.0, 32767, kNone},
      {32767.4, 32767, kNone},
      {32767.5, 0, kOverflow},
      {-32768.0, -32768, kNone},
      {-32768.5, -32768, kNone},
      {-32768.6, 0, kOverflow},
      {40000.0, 0, kOverflow},
      {-1e300, 0, kOverflow},
      {kInf, 0, kOverflow},
      {-kInf, 0, kOverflow},
      {kNaN, 0, kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.x);
    int got = 0;
    EXPECT_EQ(error_of([&] { got = round_to_int(c.x); }), c.error);
    if (c.error == kNone) {
      EXPECT_EQ(got, c.result);
    }
  }
}

TEST(NumberErrors, ReportTheCallersPlace) {
  // The report names the call in the program, not a line inside the service.
  struct Case {
    unsigned line;
    void (*call)();
  };
  // clang-format off
  const Case cases[] = {
      {__LINE__, [] { round_to_int(40000.0); }},
      {__LINE__, [] { number_value("1E999"); }},
      {__LINE__, [] { number_value("40000%"); }},
      {__LINE__, [] { real_sin(1e300); }},
      {__LINE__, [] { real_tan(kNaN); }},
      {__LINE__, [] { real_pow(-1, 0.5); }},
      {__LINE__, [] { store_single(1e300); }},
  };
  // clang-format on
  const CallSite here = call_site_of(std::source_location::current());
  for (const auto& c : cases) {
    try {
      c.call();
      ADD_FAILURE() << "no error from line " << c.line;
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.site.line, c.line);
      EXPECT_EQ(end.site.file, here.file);
    }
  }
}

// --- number_value --------------------------------------------------------

struct ValueCase {
  std::string text;
  double value;
  int error;
};

void check_values(const std::vector<ValueCase>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE("text \"" + c.text + "\"");
    double got = -1;
    EXPECT_EQ(error_of([&] { got = number_value(c.text); }), c.error);
    if (c.error != kNone) continue;
    EXPECT_EQ(got, c.value);
    if (c.value == 0) {
      EXPECT_FALSE(std::signbit(got)) << "minus 0";
    }
  }
}

TEST(NumberValue, CommandLineSamples) {
  check_values({
      {"7", 7, kNone},
      {"2.5", 2.5, kNone},
      {"1E3", 1000, kNone},
      {"12ABC", 12, kNone},
      {"POUNCE", 0, kNone},
      {"LOUDLOCK", 0, kNone},
      {"?", 0, kNone},
      {"", 0, kNone},
      {"40000", 40000, kNone},
      {"1E999", 0, kOverflow},
      {"5%", 5, kNone},
      {"40000%", 0, kTypeMismatch},
  });
  EXPECT_EQ(error_of([] { round_to_int(number_value("40000")); }), kOverflow);
  EXPECT_EQ(round_to_int(number_value("2.5")), 2);
  EXPECT_EQ(round_to_int(number_value("3.5")), 4);
  EXPECT_EQ(round_to_int(number_value("-32768.5")), -32768);
}

TEST(NumberValue, DecimalForm) {
  check_values({
      {" 1 2", 12, kNone},
      {"-5", -5, kNone},
      {"- 5", -5, kNone},
      {"+5", 5, kNone},
      {".5", 0.5, kNone},
      {"1.2.3", 1.2, kNone},
      {"2D2", 200, kNone},
      {"2d2", 200, kNone},
      {"2e-2", 0.02, kNone},
      {"1E", 1, kNone},
      {"1E+", 1, kNone},
      {"1E-", 1, kNone},
      {"E5", 0, kNone},
      {"-E5", 0, kNone},
      {"-0", 0, kNone},
      {"-0.000", 0, kNone},
      {"-", 0, kNone},
      {".", 0, kNone},
      {"+-5", 0, kNone},
      {"5-3", 5, kNone},
      {"1E5.5", 1e5, kNone},
      {"1E2E3", 100, kNone},
      {"0.05", 0.05, kNone},
      {"007", 7, kNone},
      // leading blanks, tabs and line feeds; inside also carriage returns
      {" \t\n7", 7, kNone},
      {"\r7", 7, kNone},
      {"1\r\n2", 12, kNone},
      {"1 . 5", 1.5, kNone},
      {"1 E - 2", 0.01, kNone},
      {"- 1 2 . 5 D 1", -125, kNone},
      // clang-format off
      {"1\x00" "2"s, 1, kNone},
      // clang-format on
  });
}

TEST(NumberValue, ExponentAndRangeLimits) {
  check_values({
      {"1E308", 1e308, kNone},
      {"-1E308", -1e308, kNone},
      {"1E309", 0, kOverflow},
      {"-1E999", 0, kOverflow},
      // a written exponent above 32767 counts as 32767
      {"1E99999999999", 0, kOverflow},
      {"0E99999", 0, kNone},
      {"1E-99999999999", 0, kNone},
      {"1E-330", 0, kNone},
      {"-1E-330", 0, kNone},
      {"4.9E-324", std::numeric_limits<double>::denorm_min(), kNone},
      {"2.2250738585072014E-308", DBL_MIN, kNone},
      // a value that rounds to the largest 64-bit real is not below it
      {"1.7976931348623157E308", 0, kOverflow},
      {"-1.7976931348623157E308", 0, kOverflow},
      {"1.7976931348623155E308", 1.7976931348623155E308, kNone},
      // the point's place counts into the power of ten
      {"0.001E311", 1e308, kNone},
      {"100000E303", 1e308, kNone},
      {"1000000E303", 0, kOverflow},
  });
}

TEST(NumberValue, EighteenSignificantDigits) {
  check_values({
      // 2^53 + 1 lies halfway between two 64-bit reals. With the 19th digit
      // dropped the halfway value goes to the even one; kept, it would go up.
      {"9007199254740993.001", 9007199254740992.0, kNone},
      {"9007199254740993.01", 9007199254740994.0, kNone},
      {"0000009007199254740993.001", 9007199254740992.0, kNone},
      // digits past the 18th before the point only move the point
      {"1234567890123456789012", 123456789012345678e4, kNone},
      {"123456789012345678.9", 123456789012345678.0, kNone},
  });
}

TEST(NumberValue, ExaminesAtMost255Characters) {
  const std::string one_and_254_zeros = "1" + std::string(254, '0');
  check_values({
      {one_and_254_zeros, 1e254, kNone},
      {one_and_254_zeros + "7", 1e254, kNone},
      // the mark is the 256th character: not examined
      {one_and_254_zeros + "%", 1e254, kNone},
      {"1" + std::string(253, '0') + "%", 0, kTypeMismatch},
      // leading blanks do not count, inner ones do
      {std::string(300, ' ') + "40000%", 0, kTypeMismatch},
      {"40000" + std::string(250, ' ') + "%", 40000, kNone},
      {"40000" + std::string(249, ' ') + "%", 0, kTypeMismatch},
      {"&H" + std::string(252, '0') + "1", 1, kNone},
      {"&H" + std::string(253, '0') + "1", 0, kNone},
  });
}

TEST(NumberValue, RadixForm) {
  check_values({
      {"&17", 15, kNone},
      {"&O17", 15, kNone},
      {"&o17", 15, kNone},
      {"&H", 0, kNone},
      {"&", 0, kNone},
      {"&O", 0, kNone},
      {"&hff", 255, kNone},
      {"&HfF", 255, kNone},
      {"&H7FFF", 32767, kNone},
      {"&H8000", -32768, kNone},
      {"&HFFFF", -1, kNone},
      {"&H10000", 65536, kNone},
      {"&H7FFFFFFF", 2147483647, kNone},
      {"&H80000000", -2147483648.0, kNone},
      {"&HFFFFFFFF", -1, kNone},
      {"&O177777", -1, kNone},
      {"&O200000", 65536, kNone},
      {"&H-10", -16, kNone},
      {"&H+10", 16, kNone},
      {"&H-FFFF", 1, kNone},
      {"&-17", -15, kNone},
      {"&H-0", 0, kNone},
      {"&HG", 0, kNone},
      {"&H1G", 1, kNone},
      {"&18", 1, kNone},
      {"&O8", 0, kNone},
      {" \t&H10", 16, kNone},
      // nothing is skipped inside the radix form
      {"& H10", 0, kNone},
      {"&H1 0", 1, kNone},
      {"&H10 %", 16, kNone},
      // beyond 32 bits the low 32 bits stay
      {"&H100000001", 1, kNone},
      {"&H1FFFFFFFF", -1, kNone},
  });
}

TEST(NumberValue, TypeMarks) {
  check_values({
      {"5#", 5, kNone},
      {"5!", 5, kNone},
      {"2.5#", 2.5, kNone},
      {"1E3!", 1000, kNone},
      {"1E999#", 0, kOverflow},
      {"1E999%", 0, kTypeMismatch},  // the mark is judged before the size
      {"#", 0, kNone},
      {"12%3", 12, kNone},
      {"5 %", 5, kNone},
      {"1.2.3%", 1.2, kNone},  // the second point ends it, not the mark
      // % after a plain integer within 16 bits
      {"32767%", 32767, kNone},
      {"-32768%", -32768, kNone},
      {"- 32768 %", -32768, kNone},
      {"-0%", 0, kNone},
      {"32768%", 0, kTypeMismatch},
      {"-32769%", 0, kTypeMismatch},
      {"1.0%", 0, kTypeMismatch},
      {"1.%", 0, kTypeMismatch},
      {"1E2%", 0, kTypeMismatch},
      {"1E%", 0, kTypeMismatch},
      {"E%", 0, kTypeMismatch},
      {"%", 0, kTypeMismatch},
      {"-%", 0, kTypeMismatch},
      // & after a plain integer within 32 bits
      {"40000&", 40000, kNone},
      {"2147483647&", 2147483647, kNone},
      {"-2147483648&", -2147483648.0, kNone},
      {"2147483648&", 0, kTypeMismatch},
      {"1.5&", 0, kTypeMismatch},
      {"1E1&", 0, kTypeMismatch},
      {"&", 0, kNone},  // a radix form, not a mark
      {" &", 0, kNone},
      {"-&", 0, kTypeMismatch},
      // radix forms
      {"&HFFFF%", -1, kNone},
      {"&H10000%", 0, kTypeMismatch},
      {"&H%", 0, kTypeMismatch},
      {"&%", 0, kTypeMismatch},
      {"&HFFFF&", 65535, kNone},
      {"&H-FFFF&", -65535, kNone},
      {"&H7FFFFFFF&", 2147483647, kNone},
      {"&H80000000&", 0, kTypeMismatch},
      {"&H100000000&", 0, kTypeMismatch},
      {"&H100000000%", 0, kTypeMismatch},
      {"&H&", 0, kTypeMismatch},
      {"&HFF#", 255, kNone},
  });
}

// --- integer_text --------------------------------------------------------

TEST(IntegerText, SignCharacterThenDigits) {
  const std::pair<std::int16_t, const char*> cases[] = {
      {7, " 7"},    {3, " 3"},          {0, " 0"},         {10, " 10"},
      {-12, "-12"}, {-32768, "-32768"}, {32767, " 32767"}, {-1, "-1"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(integer_text(value), text) << value;
  EXPECT_EQ("O" + integer_text(3), "O 3");
}

// --- Real functions and stores -------------------------------------------

struct FunctionCase {
  const char* name;
  double (*f)(double, double);
  double x, y;
  double result;  // checked within a few units in the last place
  int error;
};

double sin_of(double x, double) { return real_sin(x); }
double tan_of(double x, double) { return real_tan(x); }
double pow_of(double x, double y) { return real_pow(x, y); }

TEST(RealFunctions, ResultsAndErrors) {
  const double half_pi = std::acos(-1.0) / 2;
  const FunctionCase cases[] = {
      {"sin 0", sin_of, 0, 0, 0, kNone},
      {"sin pi/2", sin_of, half_pi, 0, 1, kNone},
      {"sin -1", sin_of, -1, 0, std::sin(-1.0), kNone},
      {"sin 1e18", sin_of, 1e18, 0, std::sin(1e18), kNone},
      {"sin 1e19", sin_of, 1e19, 0, 0, kIllegalFunctionCall},
      {"sin inf", sin_of, kInf, 0, 0, kIllegalFunctionCall},
      {"sin nan", sin_of, kNaN, 0, 0, kOverflow},
      {"tan 1", tan_of, 1, 0, std::tan(1.0), kNone},
      {"tan near pole", tan_of, half_pi, 0, std::tan(half_pi), kNone},
      {"tan -1e19", tan_of, -1e19, 0, 0, kIllegalFunctionCall},
      {"tan nan", tan_of, kNaN, 0, 0, kOverflow},
      {"pow 2^10", pow_of, 2, 10, 1024, kNone},
      {"pow 2^0.5", pow_of, 2, 0.5, std::sqrt(2.0), kNone},
      {"pow -2^3", pow_of, -2, 3, -8, kNone},
      {"pow -2^-2", pow_of, -2, -2, 0.25, kNone},
      {"pow 0^0", pow_of, 0, 0, 1, kNone},
      {"pow 0^2", pow_of, 0, 2, 0, kNone},
      {"pow 10^-400", pow_of, 10, -400, 0, kNone},
      {"pow -8^(1/3)", pow_of, -8, 1.0 / 3, 0, kIllegalFunctionCall},
      {"pow -2^0.5", pow_of, -2, 0.5, 0, kIllegalFunctionCall},
      {"pow 0^-1", pow_of, 0, -1, 0, kIllegalFunctionCall},
      {"pow 10^400", pow_of, 10, 400, 0, kOverflow},
      {"pow -10^401", pow_of, -10, 401, 0, kOverflow},
      {"pow 2^1024", pow_of, 2, 1024, 0, kOverflow},
      {"pow 2^1023", pow_of, 2, 1023, 0x1p1023, kNone},
      {"pow nan^1", pow_of, kNaN, 1, 0, kOverflow},
      {"pow 1^nan", pow_of, 1, kNaN, 0, kOverflow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    double got = kNaN;
    EXPECT_EQ(error_of([&] { got = c.f(c.x, c.y); }), c.error);
    if (c.error == kNone) {
      EXPECT_DOUBLE_EQ(got, c.result);
    }
  }
}

TEST(StoreSingle, RoundsToThirtyTwoBitsOrOverflows) {
  const double midpoint_above_max = 0x1.ffffffp127;  // rounds up to infinity
  const std::pair<double, float> stored[] = {
      {1.5, 1.5f},
      {0.1, 0.1f},
      {-3.0e38, -3.0e38f},
      {FLT_MAX, FLT_MAX},
      {std::nextafter(midpoint_above_max, 0.0), FLT_MAX},
      {1e-50, 0.0f},
  };
  for (const auto& [x, f] : stored) {
    SCOPED_TRACE(x);
    float got = -1;
    EXPECT_EQ(error_of([&] { got = store_single(x); }), kNone);
    EXPECT_EQ(got, f);
  }
  for (double x : {midpoint_above_max, -midpoint_above_max, 3.5e38, 1e300, kInf, kNaN}) {
    SCOPED_TRACE(x);
    EXPECT_EQ(error_of([&] { store_single(x); }), kOverflow);
  }
}

}  // namespace
}  // namespace zb
