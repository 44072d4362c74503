// The curve sounds 33..44 as the speaker driver takes them: pass counts,
// pitches and lengths, for generator states chosen to give wanted draws.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/trace.h"
#include "sounds/real_loop.h"
#include "sounds/sound_table.h"
#include "support/driver_trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {
namespace {

// ---------------------------------------------------------------------------
// The real loop on its own.

struct LoopCase {
  float start, end, step;
  int passes;
  const char* why;
};

// Names the case in test listings: "1 to 3 step 0.4".
void PrintTo(const LoopCase& c, std::ostream* os) {
  *os << c.start << " to " << c.end << " step " << c.step;
}

class RealLoopPasses : public ::testing::TestWithParam<LoopCase> {};

TEST_P(RealLoopPasses, CountsPassesOnTheRounded32BitValues) {
  const LoopCase& c = GetParam();
  int passes = 0;
  for_real(c.start, c.end, c.step, [&](float) { ++passes; });
  EXPECT_EQ(passes, c.passes) << c.why;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RealLoopPasses,
    ::testing::Values(LoopCase{1, 3, 0.4f, 5, "the sixth value lies just above 3"},
                      LoopCase{1, 71, 0.4f, 175, "exact decimals would give 176"},
                      LoopCase{1, 22, 0.7f, 30, "exact decimals would give 31"},
                      LoopCase{3, 6, 0.15f, 20, "exact decimals would give 21"},
                      LoopCase{10.8f, 8, -0.1f, 28, "the value after 8.1 lies just below 8"},
                      LoopCase{8, 2, -0.3f, 20, "exact decimals would give 21"},
                      LoopCase{1, 1, 1, 1, "start on the end: one pass"},
                      LoopCase{3, 1, -1, 3, "negative step, inclusive end"},
                      LoopCase{2, 1, 1, 0, "start beyond the end of a rising loop"},
                      LoopCase{1, 2, -1, 0, "start beyond the end of a falling loop"}));

TEST(RealLoop, EndAndStepAreFixedBeforeTheFirstPass) {
  float end = 3;
  float step = 1;
  std::vector<float> seen;
  for_real(1, end, step, [&](float v) {
    seen.push_back(v);
    end = 100;  // changing the caller's copies changes nothing
    step = 50;
  });
  EXPECT_EQ(seen, (std::vector<float>{1, 2, 3}));
}

TEST(RealLoop, EverySumIsRoundedTo32Bits) {
  // 1 + 0.4 (as a 32-bit real) is not 1.4 in a double; the loop value must be
  // the 32-bit sum, so that sin and the bound test see what a 32-bit variable
  // holds.
  std::vector<float> seen;
  for_real(1, 2, 0.4f, [&](float v) { seen.push_back(v); });
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], 1.0f + 0.4f);
  EXPECT_EQ(seen[2], (1.0f + 0.4f) + 0.4f);
}

// ---------------------------------------------------------------------------
// The sounds, played on an engine in virtual time.

using test::divisor_of;
using test::Draws;
using test::Entry;
using test::kStates;

// Pitches are compared as divisors throughout: that is what sounds, and
// neighbouring requests above a few hundred hertz may share one.

// Driver ticks that `tone` gives for the durations these sounds use.
constexpr int kTicks01 = 3;   // 0.1 clock tick: 2 tone units
constexpr int kTicks02 = 6;   // 0.2: 4 units
constexpr int kTicks04 = 13;  // 0.4: 9 units
constexpr int kTicks08 = 27;  // 0.8: 18 units

// A tone of `hz` lasting `ticks` driver ticks.
Entry entry(int hz, int ticks) { return Entry{ticks, divisor_of(hz)}; }

std::vector<Entry> entries(const std::vector<int>& hz, int ticks) {
  std::vector<Entry> out;
  for (int f : hz) out.push_back(entry(f, ticks));
  return out;
}

using DrawTest = std::function<bool(const std::vector<double>&)>;

class CurveSounds : public ::testing::Test {
 protected:
  // The first generator state whose next `n` draws satisfy `wanted`.
  static std::uint32_t state_for(int n, const DrawTest& wanted) {
    std::vector<double> draws(n);
    return test::find_state([&](Draws& d) {
      for (double& x : draws) x = d.next();
      return wanted(draws);
    });
  }

  // The state whose next draw is exactly k / 2^24: the generator's step
  // (state * 16598013 + 12820163 mod 2^24) run backwards, checked by drawing.
  static std::uint32_t state_before_draw(std::uint32_t k) {
    constexpr std::uint32_t kMultiplier = 16598013;
    constexpr std::uint32_t kIncrement = 12820163;
    std::uint32_t inverse = kMultiplier;  // Newton's iteration for 1 / m mod 2^32
    for (int i = 0; i < 5; ++i) inverse *= 2 - kMultiplier * inverse;
    const std::uint32_t s = ((k - kIncrement) * inverse) & (kStates - 1);
    Random r;
    r.set_state(s);
    EXPECT_EQ(r.random_unit(), static_cast<float>(k) / kStates) << "state " << s;
    return s;
  }

  // The usual parameter form round_to_int(draw * k + c), in the test's own
  // words.
  static int param(double draw, double k, double c = 0) {
    return static_cast<int>(std::nearbyint(draw * k + c));
  }

  // Runs sound `id` from generator state `state`, lets the driver play it
  // out, and returns what the driver took. Checks the number of draws.
  std::vector<Entry> play(SoundId id, std::uint32_t state, int draws) {
    test::ToneRun tones;
    Random random;
    SoundContext ctx{random, tones.engine, tones.music, tones.vars, 0, 0};
    random.set_state(state);
    sound_row(id).routine(ctx);
    const std::vector<Entry> taken = tones.drained();

    Draws expected(state);
    for (int i = 0; i < draws; ++i) expected.next();
    EXPECT_EQ(random.state(), expected.state())
        << "sound " << id << " should make " << draws << " draws";

    // These sounds queue tones only.
    for (const Entry& t : taken) EXPECT_TRUE(t.tone) << t;
    return taken;
  }

  // Sounds with one draw: the state whose draw gives parameter `value`.
  static std::uint32_t one_draw(double k, double c, int value) {
    return state_for(1, [&](const std::vector<double>& d) { return param(d[0], k, c) == value; });
  }
};

// Sound 33: 1 to 7 passes, each a fall from 2000 Hz by a + 400 and a rise
// from 800 Hz by 400 - a.
struct Sweep33Case {
  int a;
  float top_from, top_below;  // the range of the drawn top
  int passes;
  std::vector<int> fall_hz, rise_hz;
};

TEST_F(CurveSounds, Sound33SweepsFallAndRiseInWholeHertz) {
  const std::vector<Sweep33Case> cases = {
      {0, 1, 2, 1, {2000, 1600, 1200, 800, 400}, {800, 1200, 1600, 2000}},
      {120, 1, 2, 1, {2000, 1480, 960, 440}, {800, 1080, 1360, 1640, 1920}},
      {120, 7, 8, 7, {2000, 1480, 960, 440}, {800, 1080, 1360, 1640, 1920}},
      {60, 3, 4, 3, {2000, 1540, 1080, 620, 160}, {800, 1140, 1480, 1820}},
  };
  for (const Sweep33Case& c : cases) {
    SCOPED_TRACE("a = " + std::to_string(c.a) + ", top in [" + std::to_string(c.top_from) + ", " +
                 std::to_string(c.top_below) + ")");
    const std::uint32_t s = state_for(2, [&](const std::vector<double>& d) {
      const float top = static_cast<float>(d[1] * 7 + 1);
      return param(d[0], 120) == c.a && top >= c.top_from && top < c.top_below;
    });
    std::vector<Entry> want;
    for (int pass = 0; pass < c.passes; ++pass) {
      for (int f : c.fall_hz) want.push_back(entry(f, kTicks02));
      for (int f : c.rise_hz) want.push_back(entry(f, kTicks02));
    }
    EXPECT_EQ(play(33, s, 2), want);
  }
}

// Sound 34: rise 200..2000 by 100 - a, fall 2000..50 by a - 100.
TEST_F(CurveSounds, Sound34RisesAndFallsInTheDrawnStep) {
  struct Case {
    int a, rising, falling, lowest_hz;
  };
  for (const Case& c : {Case{0, 19, 20, 100}, Case{90, 181, 196, 50}, Case{50, 37, 40, 50}}) {
    SCOPED_TRACE("a = " + std::to_string(c.a));
    const int step = 100 - c.a;
    std::vector<Entry> want;
    for (int f = 200; f <= 2000; f += step) want.push_back(entry(f, kTicks02));
    for (int f = 2000; f >= 50; f -= step) want.push_back(entry(f, kTicks02));
    ASSERT_EQ(want.size(), static_cast<std::size_t>(c.rising + c.falling));
    EXPECT_EQ(want.back(), entry(c.lowest_hz, kTicks02));
    EXPECT_EQ(play(34, one_draw(90, 0, c.a), 1), want);
  }
}

// Sound 35: x rising 10..50 by a against y falling 50..10 by a.
TEST_F(CurveSounds, Sound35PlaysTheSquareSumGrid) {
  const std::vector<Entry> coarse = play(35, one_draw(10, 1, 11), 1);
  std::vector<int> want_hz;
  for (int x : {10, 21, 32, 43}) {
    for (int y : {50, 39, 28, 17}) want_hz.push_back(x * x + y * y);
  }
  ASSERT_EQ(want_hz.size(), 16u);
  EXPECT_EQ((std::vector<int>(want_hz.begin(), want_hz.begin() + 4)),
            (std::vector<int>{2600, 1621, 884, 389}));
  EXPECT_EQ(coarse, entries(want_hz, kTicks01));

  const std::vector<Entry> fine = play(35, one_draw(10, 1, 1), 1);
  ASSERT_EQ(fine.size(), 1681u);
  EXPECT_EQ(fine.front(), entry(2600, kTicks01));   // x = 10, y = 50
  EXPECT_EQ(fine[40], entry(100 + 100, kTicks01));  // x = 10, y = 10
  EXPECT_EQ(fine.back(), entry(2600, kTicks01));    // x = 50, y = 10
}

// Sounds 36 and 37: (sin x + a) * k for x from 1 to a.
struct WobbleCase {
  SoundId id;
  double k, c;  // the draw's range: a = R(draw * k + c)
  int a;
  std::size_t tones;
  std::vector<int> hz;  // every tone, where listed
};

TEST_F(CurveSounds, Sounds36And37WobbleAlongTheSine) {
  const std::vector<WobbleCase> cases = {
      {36, 70, 1, 1, 1, {92}},
      {36, 70, 1, 3, 5, {192, 199, 199, 190, 176}},
      {36, 70, 1, 71, 175, {}},
      {37, 60, 10, 10, 13, {325, 330, 320, 301, 282, 271, 273, 289, 309, 326, 330, 320, 301}},
      {37, 60, 10, 22, 30, {}},
  };
  for (const WobbleCase& c : cases) {
    SCOPED_TRACE("sound " + std::to_string(c.id) + ", a = " + std::to_string(c.a));
    const std::vector<Entry> taken = play(c.id, one_draw(c.k, c.c, c.a), 1);
    EXPECT_EQ(taken.size(), c.tones);
    if (!c.hz.empty()) {
      EXPECT_EQ(taken, entries(c.hz, kTicks02));
    }
    for (const Entry& t : taken) EXPECT_EQ(t.ticks, kTicks02);
  }
}

// Sound 38: eleven pairs, the tangent tone then the sine tone, both
// lengthened by the draw.
TEST_F(CurveSounds, Sound38WarblesElevenPairsLengthenedByTheDraw) {
  const std::vector<int> tangent_hz = {924, 916, 910, 904, 899, 894, 889, 882, 873, 859, 831};
  struct Case {
    double draw_from, draw_below;
    int tangent_ticks, sine_ticks;
  };
  // 0.2 + w and 0.4 + w clock ticks: w near 0 gives 4 and 9 tone units;
  // w in [0.47, 0.48) gives 0.67..0.68 (15 units, 22 driver ticks) and
  // 0.87..0.88 (19 units, 28 driver ticks).
  for (const Case& c : {Case{0, 0.001, kTicks02, kTicks04}, Case{0.47, 0.48, 22, 28}}) {
    SCOPED_TRACE("draw in [" + std::to_string(c.draw_from) + ", " + std::to_string(c.draw_below) +
                 ")");
    const std::uint32_t s = state_for(1, [&](const std::vector<double>& d) {
      return d[0] >= c.draw_from && d[0] < c.draw_below;
    });
    const std::vector<Entry> taken = play(38, s, 1);
    ASSERT_EQ(taken.size(), 22u);
    std::vector<Entry> tangent, sine;
    for (std::size_t i = 0; i < taken.size(); ++i)
      (i % 2 == 0 ? tangent : sine).push_back(taken[i]);
    EXPECT_EQ(tangent, entries(tangent_hz, c.tangent_ticks));
    EXPECT_EQ(sine.front(), entry(965, c.sine_ticks));
    EXPECT_EQ(sine.back(), entry(1047, c.sine_ticks));
    for (std::size_t i = 1; i < sine.size(); ++i) {
      EXPECT_LT(sine[i].divisor, sine[i - 1].divisor) << "the sine tones rise, pair " << i;
      EXPECT_EQ(sine[i].ticks, c.sine_ticks);
    }
  }
}

// Sound 39: pairs over x falling 10.2..8.2 in the drawn step.
TEST_F(CurveSounds, Sound39StepsByTheDrawnFall) {
  struct Case {
    std::uint32_t draw;  // in units of 2^-24
    std::size_t passes;
  };
  const std::vector<Case> cases = {
      {0, 20},           // step -0.1: the value after 8.3 lies below 8.2
      {kStates - 1, 2},  // step near -1.1: x = 10.2 and about 9.1
      {kStates / 2, 4},  // step -0.6: 10.2, 9.6, 9.0, 8.4
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("draw " + std::to_string(c.draw) + " / 2^24");
    const std::uint32_t s = state_before_draw(c.draw);
    const std::vector<Entry> taken = play(39, s, 1);
    ASSERT_EQ(taken.size(), 2 * c.passes);
    for (std::size_t i = 0; i < taken.size(); i += 2) {
      EXPECT_EQ(taken[i].ticks, kTicks08);
      EXPECT_EQ(taken[i + 1].ticks, kTicks04);
      // sin x * 20 + 400 stays within 380..420 Hz
      EXPECT_GE(taken[i + 1].divisor, divisor_of(420));
      EXPECT_LE(taken[i + 1].divisor, divisor_of(380));
    }
    // x = 10.2 first: tan 10.2 = 0.9797 and sin 10.2 = -0.6999.
    EXPECT_EQ(taken[0], entry(370, kTicks08));
    EXPECT_EQ(taken[1], entry(386, kTicks04));
  }
}

// Sound 40: 28 passes of (tan x + a) * 25.
TEST_F(CurveSounds, Sound40FallsAlongTheTangent) {
  for (int a : {10, 80}) {
    SCOPED_TRACE("a = " + std::to_string(a));
    const std::vector<Entry> taken = play(40, one_draw(70, 10, a), 1);
    ASSERT_EQ(taken.size(), 28u);
    for (const Entry& t : taken) EXPECT_EQ(t.ticks, kTicks04);
    for (std::size_t i = 1; i < taken.size(); ++i) {
      // Near 2000 Hz two neighbouring tones may share a divisor.
      EXPECT_GE(taken[i].divisor, taken[i - 1].divisor) << "the tones fall, pass " << i;
    }
    if (a == 10) {
      EXPECT_EQ(taken.front(), entry(376, kTicks04));
      EXPECT_EQ(taken.back(), entry(150, kTicks04));
    }
  }
}

// Sound 41: four draws in the order length, step, base, top.
TEST_F(CurveSounds, Sound41PlaysTwinStepsFromItsFourDraws) {
  struct Case {
    int d, s, a;
    float top_from, top_below;
    std::vector<int> hz;  // the pairs in order
  };
  const std::vector<Case> cases = {
      {8, 0, 200, 4, 5, {750, 600, 750, 600, 750, 600, 750, 600}},
      {1, 10, 200, 4, 5, {750, 600, 740, 590, 730, 580, 720, 570}},
      {3, 0, 0, 1, 2, {550, 400}},
      {5, 7, 100, 2, 3, {650, 500, 643, 493}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("d = " + std::to_string(c.d) + ", s = " + std::to_string(c.s) +
                 ", a = " + std::to_string(c.a));
    const std::uint32_t st = state_for(4, [&](const std::vector<double>& d) {
      const float top = static_cast<float>(d[3] * 4 + 1);
      return param(d[0], 7, 1) == c.d && param(d[1], 10) == c.s && param(d[2], 200) == c.a &&
             top >= c.top_from && top < c.top_below;
    });
    // d whole clock ticks: 22 d tone units, 33 d driver ticks.
    EXPECT_EQ(play(41, st, 4), entries(c.hz, 33 * c.d));
  }
}

// Sounds 42 and 43: x^4 + 120, each tone followed by a silent one.
struct ChirpCase {
  SoundId id;
  double k, c;
  int a;
  std::size_t passes;
  int first_hz;
  std::optional<int> last_hz;
};

TEST_F(CurveSounds, Sounds42And43ChirpAlongTheFourthPower) {
  // clang-format off
  const std::vector<ChirpCase> cases = {
      {42, 8, 5, 5, 14, 201, {}},
      {42, 8, 5, 6, 20, 201, {}},  // the next value lies just above 6
      {42, 8, 5, 13, 67, 201, 27812},
      {43, 10, 2, 2, 91, 4216, {}},
      {43, 10, 2, 9, 20, 4216, {}},
      {43, 10, 2, 12, 15, 4216, {}},
  };
  // clang-format on
  for (const ChirpCase& c : cases) {
    SCOPED_TRACE("sound " + std::to_string(c.id) + ", a = " + std::to_string(c.a));
    const std::vector<Entry> taken = play(c.id, one_draw(c.k, c.c, c.a), 1);
    ASSERT_EQ(taken.size(), 2 * c.passes);
    for (std::size_t i = 0; i < taken.size(); i += 2) {
      EXPECT_EQ(taken[i].ticks, kTicks01);
      EXPECT_EQ(taken[i + 1], entry(0, kTicks01)) << "pass " << i / 2 << " ends silent";
    }
    EXPECT_EQ(taken.front(), entry(c.first_hz, kTicks01));
    if (c.last_hz) {
      EXPECT_EQ(taken[taken.size() - 2], entry(*c.last_hz, kTicks01));
    }
  }
  // The highest pitch of the repertoire's curves sounds with divisor 42.
  EXPECT_EQ(divisor_of(27812), 42);
}

// Sound 44: 26 passes of the 9th down to the 5th harmonic of 10x Hz.
TEST_F(CurveSounds, Sound44ClimbsDownTheHarmonicLadder) {
  const std::vector<Entry> taken = play(44, one_draw(40, 1, 1), 1);
  ASSERT_EQ(taken.size(), 130u);
  EXPECT_EQ((std::vector<Entry>(taken.begin(), taken.begin() + 5)),
            entries({3690, 3280, 2870, 2460, 2050}, kTicks01));
  EXPECT_EQ((std::vector<Entry>(taken.end() - 5, taken.end())),
            entries({1440, 1280, 1120, 960, 800}, kTicks01));

  const std::vector<Entry> top = play(44, one_draw(40, 1, 41), 1);
  ASSERT_EQ(top.size(), 130u);
  EXPECT_EQ(top.front(), entry(90 * 81, kTicks01));
  EXPECT_EQ(top.back(), entry(50 * 56, kTicks01));
}

// Every value of the one integer parameter keeps every tone inside what
// `tone` accepts: frequency 0 or 37..32767 (a run-time error would end the
// run as a ProgramEnd and fail the test), and some tone plays.
TEST_F(CurveSounds, EveryParameterValueStaysInsideTheToneLimits) {
  struct Range {
    SoundId id;
    double k, c;  // a = R(draw * k + c), a in c..c + k
  };
  for (const Range& r : {Range{34, 90, 0}, Range{35, 10, 1}, Range{36, 70, 1}, Range{37, 60, 10},
                         Range{40, 70, 10}, Range{42, 8, 5}, Range{43, 10, 2}, Range{44, 40, 1}}) {
    for (int a = static_cast<int>(r.c); a <= static_cast<int>(r.c + r.k); ++a) {
      SCOPED_TRACE("sound " + std::to_string(r.id) + ", a = " + std::to_string(a));
      const std::vector<Entry> taken = play(r.id, one_draw(r.k, r.c, a), 1);
      EXPECT_FALSE(taken.empty());
      for (const Entry& t : taken) {
        const bool audible = t.divisor >= divisor_of(32767) && t.divisor <= divisor_of(37);
        EXPECT_TRUE(audible || t.divisor == divisor_of(0)) << t;
      }
    }
  }
}

// The sound table hands sounds 33..44 to these routines, as curves.
TEST_F(CurveSounds, TheTableHoldsEveryCurveSound) {
  for (SoundId id = 33; id <= 44; ++id) EXPECT_EQ(sound_row(id).family, SoundFamily::Curve) << id;
  EXPECT_EQ(sound_row(33).routine, &sound_33);
  EXPECT_EQ(sound_row(44).routine, &sound_44);
}

}  // namespace
}  // namespace zb
