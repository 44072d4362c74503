// The square-wave synthesizer: exact timing of edges on the timer clock,
// band-limiting, and output that does not depend on how it is read.
#include "tone/synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "measures/sound_measures.h"

namespace zb {
namespace {

constexpr double kTimerHz = 1193180.0;

struct Span {
  int ticks;
  std::uint16_t divisor;
};

std::vector<float> render(int rate, const std::vector<Span>& spans,
                          SquareSynth::Path path = SquareSynth::Path::Best) {
  SquareSynth s(rate, path);
  for (const Span& sp : spans)
    for (int i = 0; i < sp.ticks; ++i) s.tick(sp.divisor);
  s.finish_at_tick_end();
  std::vector<float> out(s.readable());
  out.resize(take_samples(s, out.data(), out.size()));
  return out;
}

// Timer periods to sample positions.
double sample_at(double timer_periods, int rate) { return timer_periods * rate / kTimerHz; }

// Upward zero crossings, as sample positions interpolated linearly.
std::vector<double> rising_crossings(const std::vector<float>& x, std::size_t from,
                                     std::size_t to) {
  std::vector<double> at;
  for (std::size_t i = from + 1; i < to; ++i)
    if (x[i - 1] < 0 && x[i] >= 0) at.push_back(double(i - 1) + x[i - 1] / (x[i - 1] - x[i]));
  return at;
}

TEST(SquareSynth, ReadingInPiecesGivesTheSameSamplesAsReadingOnce) {
  // A random stream of short entries: changes of pitch, silences, odd and
  // even divisors, pitches above half the sample rate.
  std::mt19937 rng(7);
  std::vector<Span> spans;
  for (int i = 0; i < 400; ++i) {
    const std::uint16_t d = (rng() % 5 == 0) ? 0 : static_cast<std::uint16_t>(36 + rng() % 4000);
    spans.push_back({1 + static_cast<int>(rng() % 12), d});
  }
  const std::vector<float> whole = render(48000, spans);

  for (std::size_t piece :
       {std::size_t{1}, std::size_t{480}, std::size_t{512}, std::size_t{4097}}) {
    SquareSynth s(48000);
    std::vector<float> got, buf(piece);
    for (const Span& sp : spans) {
      for (int i = 0; i < sp.ticks; ++i) {
        s.tick(sp.divisor);
        while (s.readable() >= piece)
          got.insert(got.end(), buf.begin(), buf.begin() + take_samples(s, buf.data(), piece));
      }
    }
    s.finish_at_tick_end();
    while (std::size_t n = take_samples(s, buf.data(), piece))
      got.insert(got.end(), buf.begin(), buf.begin() + n);
    ASSERT_EQ(got.size(), whole.size()) << "pieces of " << piece;
    EXPECT_EQ(0, std::memcmp(got.data(), whole.data(), whole.size() * sizeof(float)))
        << "pieces of " << piece;
  }
}

TEST(SquareSynth, EveryBuildOfTheInnerLoopsGivesTheSameBits) {
  using Path = SquareSynth::Path;
  if (!SquareSynth::has(Path::Avx2)) GTEST_SKIP() << "this processor runs the portable build only";
  // Dense edges, long tones, silences and pitches above half the rate, at
  // the lowest, the usual and the highest rates.
  std::mt19937 rng(11);
  std::vector<Span> spans;
  for (int i = 0; i < 300; ++i) {
    const int kind = static_cast<int>(rng() % 4);
    const std::uint16_t d = kind == 0   ? 0
                            : kind == 1 ? static_cast<std::uint16_t>(36 + rng() % 60)
                                        : static_cast<std::uint16_t>(36 + rng() % 40000);
    spans.push_back({1 + static_cast<int>(rng() % 40), d});
  }
  const struct {
    Path path;
    const char* name;
  } builds[] = {{Path::Avx2, "AVX2"}, {Path::Avx512, "AVX-512"}};
  for (int rate : {8000, 48000, 384000}) {
    const std::vector<float> portable = render(rate, spans, Path::Portable);
    for (const auto& build : builds) {
      if (!SquareSynth::has(build.path)) {
        std::printf("this processor has no %s build to compare\n", build.name);
        continue;
      }
      const std::vector<float> out = render(rate, spans, build.path);
      ASSERT_EQ(out.size(), portable.size());
      EXPECT_EQ(std::memcmp(out.data(), portable.data(), out.size() * sizeof(float)), 0)
          << build.name << " at " << rate << " Hz";
    }
  }
}

TEST(SquareSynth, OutputEndsWhereTheLastTickEnds) {
  for (int rate : {48000, 44100, 8000}) {
    for (int ticks : {1, 33, 582, 5827}) {
      const std::vector<float> out = render(rate, {{ticks, 2711}});
      // Samples at times before ticks * 2048 timer periods.
      const auto want = static_cast<std::size_t>(std::ceil(sample_at(ticks * 2048.0, rate)));
      EXPECT_EQ(out.size(), want) << rate << " Hz, " << ticks << " ticks";
    }
  }
}

TEST(SquareSynth, ToneStartsAndEndsOnItsTickBoundariesToTheSample) {
  // The step's half-way point lies exactly on the edge, so the first sample
  // past a quarter of full scale is the first one at or after the start.
  struct Case {
    int rate, silent_before, ticks;
    std::uint16_t divisor;
  };
  const Case cases[] = {{48000, 5, 33, 2711}, {48000, 17, 1, 1193}, {48000, 3, 3, 61},
                        {44100, 29, 66, 596}, {44100, 1, 10, 36},   {22050, 7, 27, 32248}};
  for (const Case& c : cases) {
    const std::vector<float> out =
        render(c.rate, {{c.silent_before, 0}, {c.ticks, c.divisor}, {20, 0}});
    const double start = sample_at(c.silent_before * 2048.0, c.rate);
    const double end = sample_at((c.silent_before + c.ticks) * 2048.0, c.rate);
    std::size_t first = out.size(), last = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
      if (std::fabs(out[i]) > 0.25f) {
        first = std::min(first, i);
        last = i;
      }
    }
    if (c.divisor <= 61) {
      // Above half the sample rate little is left of the square; only the
      // steps at either end remain, as up and down half-way points.
      EXPECT_GT(out[static_cast<std::size_t>(std::ceil(start))], 0.05f);
      continue;
    }
    EXPECT_EQ(first, static_cast<std::size_t>(std::ceil(start))) << c.divisor;
    EXPECT_EQ(last, static_cast<std::size_t>(std::ceil(end)) - 1) << c.divisor;
  }
}

TEST(SquareSynth, PitchIsTheTimerClockOverTheDivisor) {
  for (std::uint16_t d : {32248, 21694, 2711, 1193, 596, 161, 79, 61}) {
    const int rate = 48000;
    const std::vector<float> out = render(rate, {{2, 0}, {1165, d}});  // about 2 s
    const std::vector<double> up = rising_crossings(out, 2000, out.size() - 2000);
    ASSERT_GT(up.size(), 10u) << d;
    const double hz = (up.size() - 1) * rate / (up.back() - up.front());
    EXPECT_NEAR(hz, kTimerHz / d, kTimerHz / d * 2e-5) << d;
  }
}

TEST(SquareSynth, MeanLevelIsZeroExceptForTheOddDivisorsLongerHighHalf) {
  // +0.5 for ceil(d/2) periods, -0.5 for floor(d/2): an odd divisor's
  // mean is 0.5 / d, an even one's is 0.
  for (std::uint16_t d : {36, 61, 62, 2711, 2712, 21695}) {
    const std::vector<float> out = render(48000, {{1165, d}});
    double sum = 0;
    const std::size_t from = 1000, to = out.size() - 1000;
    for (std::size_t i = from; i < to; ++i) sum += out[i];
    const double want = (d % 2) ? 0.5 / d : 0.0;
    EXPECT_NEAR(sum / double(to - from), want, 2e-4) << d;
  }
}

TEST(SquareSynth, SilenceIsExactlyZero) {
  for (std::uint16_t d : {0, 1}) {
    for (float v : render(48000, {{100, d}})) ASSERT_EQ(v, 0.0f) << d;
  }
  // After a tone the ringing dies out within the kernel and leaves 0.
  const std::vector<float> out = render(48000, {{10, 2711}, {10, 0}});
  const auto end = static_cast<std::size_t>(std::ceil(sample_at(10 * 2048.0, 48000)));
  for (std::size_t i = end + 16; i < out.size(); ++i) ASSERT_EQ(out[i], 0.0f) << i;
}

TEST(SquareSynth, PitchChangeKeepsTheLevelAndStartsAHalfPeriodAtTheTickBoundary) {
  // 4000: up at 0, down at 2000; the tick ends at 2048 with the level low.
  // 1000 then starts a low half of 500 at the boundary: the next edge, up,
  // lies at 2548, and none in between.
  const int rate = 48000;
  const std::vector<float> out = render(rate, {{3, 0}, {1, 4000}, {1, 1000}, {5, 0}});
  const double t0 = 3 * 2048.0;
  const std::vector<double> up = rising_crossings(out, 0, out.size());
  std::vector<double> after;
  for (double u : up)
    if (u > sample_at(t0 + 100, rate)) after.push_back(u);
  ASSERT_FALSE(after.empty());
  EXPECT_NEAR(after.front(), sample_at(t0 + 2548, rate), 0.1);
  for (std::size_t i = static_cast<std::size_t>(sample_at(t0 + 2100, rate));
       i < static_cast<std::size_t>(sample_at(t0 + 2400, rate)); ++i) {
    EXPECT_LT(out[i], -0.4f) << "still low across the boundary, sample " << i;
  }
  // The same divisor on the next tick carries on without a seam: two ticks
  // of 1000 are the two halves of one 2-tick tone.
  const std::vector<float> a = render(rate, {{2, 1000}});
  const std::vector<float> b = render(rate, {{1, 1000}, {1, 1000}});
  EXPECT_EQ(a, b);
  const std::vector<double> ups = rising_crossings(a, 0, a.size());
  for (std::size_t i = 1; i < ups.size(); ++i)
    EXPECT_NEAR(ups[i] - ups[i - 1], sample_at(1000, rate), 0.1);
}

TEST(SquareSynth, PitchesNearAndAboveHalfTheRateLeaveNothingAudibleBelow16kHz) {
  // 19560 Hz (divisor 61) and 33144 Hz (36): their harmonics, and for 36
  // the fundamental too, lie above 24 kHz and would fold back below it.
  // Measured on the steady part, against the power of a full-scale square.
  for (std::uint16_t d : {61, 36, 42}) {
    std::vector<float> out = render(48000, {{200, d}});
    std::vector<float> steady(out.begin() + 1000, out.end() - 1000);
    const double db = 10 * std::log10(band_power(steady, 48000, 20, 16000) / 0.25 + 1e-300);
    EXPECT_LT(db, -90) << d;
  }
}

TEST(SquareSynth, LongNotesHaveAliasesBelow80dB) {
  for (std::uint16_t d : {21694, 2711, 596, 149}) {  // 55 Hz .. 8 kHz
    std::vector<float> out = render(48000, {{130, d}});
    std::vector<float> steady(out.begin() + 1000, out.end() - 100);
    EXPECT_LT(alias_ratio_db(steady, 48000, kTimerHz / d, 20, 20000), -80) << d;
  }
}

}  // namespace
}  // namespace zb
