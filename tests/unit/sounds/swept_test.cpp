// The swept-tone sounds, run on the tone engine in virtual time: what the
// speaker driver takes (ticks and pitch divisors, from the trace) and how
// many draws each sound makes. Draws are steered by searching generator
// states for the ones that give the wanted values.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/trace.h"
#include "sounds/sound_table.h"
#include "support/driver_trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {
namespace {

using test::divisor_of;
using test::Draws;
using test::Entry;
using test::find_state;
using test::ticks_of_duration;

// How many draws lead from state `a` to state `b`.
int draws_between(std::uint32_t a, std::uint32_t b) {
  Random r;
  r.set_state(a);
  for (int n = 0; n < 100000; ++n) {
    if (r.state() == b) return n;
    r.random_unit();
  }
  return -1;
}

class SweptSound : public ::testing::Test {
 protected:
  // Runs sound `id` from generator state `state` to the end of its sound.
  // Returns the entries the driver took; `draws_` says how many draws it made.
  std::vector<Entry> run(SoundId id, std::uint32_t state) {
    test::ToneRun tones;
    Random random;
    SoundContext ctx{random, tones.engine, tones.music, tones.vars, 0, 0};
    random.set_state(state);
    sound_row(id).routine(ctx);
    const std::vector<Entry> takes = tones.drained();
    draws_ = draws_between(state, random.state());
    // These sounds queue tones only.
    for (const Entry& t : takes) EXPECT_TRUE(t.tone) << t;
    return takes;
  }

  int draws_ = -1;
};

// Draws of the swept sounds: fixed counts, or 1 + 2n / 2 + n where n is the
// count drawn first (second for sound 10).
TEST_F(SweptSound, EachSoundMakesItsStatedNumberOfDraws) {
  struct Row {
    SoundId id;
    std::function<int(Draws&)> draws;  // from the sound's own first draws
  };
  const auto fixed = [](int n) { return [n](Draws&) { return n; }; };
  const auto burst = [](int span, int low) {
    return [span, low](Draws& d) { return 1 + 2 * d.next_int(span, low); };
  };
  const std::vector<Row> rows = {
      {1, burst(11, 1)},
      {2, fixed(22)},
      {3, fixed(2)},
      {4, fixed(1)},
      {5, fixed(1)},
      {6, fixed(0)},
      {7, fixed(0)},
      {8, fixed(0)},
      {9, fixed(1)},
      // clang-format off
      {10, [](Draws& d) { d.next(); return 2 + d.next_int(11, 0); }},
      // clang-format on
      {11, fixed(1)},
      {12, fixed(2)},
      {14, fixed(1)},
      {15, fixed(2)},
      {16, burst(7, 4)},
      {17, burst(7, 4)},
      {18, burst(7, 4)},
      {19, fixed(0)},
      {20, fixed(0)},
      {21, fixed(0)},
      {22, fixed(2)},
  };
  for (const Row& row : rows) {
    for (std::uint32_t state : {0u, 327680u, 4242424u, 9999991u, 16777215u}) {
      Draws d(state);
      const int expected = row.draws(d);
      run(row.id, state);
      EXPECT_EQ(draws_, expected) << "sound " << row.id << " from state " << state;
    }
  }
}

TEST_F(SweptSound, Sound1DrawsCountThenPitchAndLengthOfEachTone) {
  // n = 3, and every length long enough to be queued (at least 1/44 tick).
  const std::uint32_t s = find_state([](Draws& d) {
    if (d.next_int(11, 1) != 3) return false;
    for (int i = 0; i < 3; ++i) {
      d.next();
      if (d.next() * 2 < 0.05) return false;
    }
    return true;
  });
  const std::vector<Entry> takes = run(1, s);
  EXPECT_EQ(draws_, 7);
  Draws d(s);
  d.next();
  std::vector<Entry> expected;
  for (int i = 0; i < 3; ++i) {
    const int f = d.next_int(7000, 400);
    const float len = static_cast<float>(d.next() * 2);
    expected.push_back({ticks_of_duration(len), divisor_of(f)});
  }
  EXPECT_EQ(takes, expected);
}

TEST_F(SweptSound, Sound2Plays22TonesOfATenthOfATick) {
  // 0.33 tick: 7 tone units, 10 driver ticks.
  const std::vector<Entry> takes = run(2, 1234567);
  ASSERT_EQ(takes.size(), 22u);
  Draws d(1234567);
  for (const Entry& t : takes) {
    EXPECT_EQ(t.ticks, 10);
    EXPECT_EQ(t.divisor, divisor_of(d.next_int(7000, 400)));
  }
}

TEST_F(SweptSound, Sound3WithNoSpanPlaysOneToneAtItsStart) {
  const std::uint32_t s = find_state([](Draws& d) {
    const int start = d.next_int(220, 220);
    return round_to_int(start + d.next() * 2000) == start;
  });
  const int start = Draws(s).next_int(220, 220);
  // 0.03 tick: 1 tone unit, 1 driver tick.
  EXPECT_EQ(run(3, s), (std::vector<Entry>{{1, divisor_of(start)}}));
  EXPECT_EQ(draws_, 2);
}

TEST_F(SweptSound, Sound3RisesInFiveHertzStepsToItsDrawnEnd) {
  Draws d(777);
  const int start = d.next_int(220, 220);
  const int end = round_to_int(start + d.next() * 2000);
  const std::vector<Entry> takes = run(3, 777);
  ASSERT_EQ(takes.size(), static_cast<std::size_t>((end - start) / 5 + 1));
  for (std::size_t i = 0; i < takes.size(); ++i) {
    EXPECT_EQ(takes[i], (Entry{1, divisor_of(start + 5 * static_cast<int>(i))}));
  }
}

TEST_F(SweptSound, Sound4PlaysSevenRisesOf41Tones) {
  // From a base of 1000 Hz every tone is long enough to queue: 287 tones.
  const std::uint32_t high = find_state([](Draws& d) { return d.next_int(1220, 220) == 1000; });
  const std::vector<Entry> takes = run(4, high);
  ASSERT_EQ(takes.size(), 287u);
  for (int pass = 0; pass < 7; ++pass) {
    for (int k = 0; k < 41; ++k) {
      const int f = 1000 + 50 * k;
      EXPECT_EQ(takes[pass * 41 + k],
                (Entry{ticks_of_duration(static_cast<float>(f / 20000.0)), divisor_of(f)}));
    }
  }
  // From 220 Hz the steps below 455 Hz last under 1/44 tick and vanish:
  // 220, 270, 320, 370, 420 in each pass.
  const std::uint32_t low = find_state([](Draws& d) { return d.next_int(1220, 220) == 220; });
  const std::vector<Entry> short_start = run(4, low);
  EXPECT_EQ(short_start.size(), 7u * 36u);
  EXPECT_EQ(short_start.front().divisor, divisor_of(470));
}

TEST_F(SweptSound, Sound5FloorsAt70HertzWithSteps40) {
  const std::uint32_t s = find_state([](Draws& d) { return d.next_int(20, 20) == 40; });
  const std::vector<Entry> takes = run(5, s);
  EXPECT_EQ(draws_, 1);
  // f = 440, 480, ..., 2000 calls `tone` 40 times; the first, 0.022 tick,
  // is under half a tone unit and queues nothing.
  ASSERT_EQ(takes.size(), 39u);
  EXPECT_EQ(takes.front(), (Entry{1, divisor_of(2000 - 480)}));
  // f = 1920 still sounds at 80 Hz; 1960 and 2000 are held at the floor.
  EXPECT_EQ(takes[takes.size() - 3].divisor, divisor_of(80));
  EXPECT_EQ(takes[takes.size() - 2], (Entry{ticks_of_duration(1960 / 20000.0f), divisor_of(70)}));
  EXPECT_EQ(takes.back(), (Entry{ticks_of_duration(0.1f), divisor_of(70)}));
}

TEST_F(SweptSound, Sound6SilentTenHertzEndsQueueNothing) {
  const std::vector<Entry> takes = run(6, 0);
  // Each pass of 32 calls, 1560 down to 10 Hz; 210, 160, 110, 60 and 10 Hz
  // last under 1/44 tick, so the 10 Hz pitch `tone` refuses is never tested.
  std::vector<Entry> pass;
  for (int g = 1560; g >= 260; g -= 50) {
    pass.push_back({ticks_of_duration(static_cast<float>(g / 10000.0)), divisor_of(g)});
  }
  ASSERT_EQ(takes.size(), 7 * pass.size());
  for (std::size_t i = 0; i < takes.size(); ++i) EXPECT_EQ(takes[i], pass[i % pass.size()]);
}

TEST_F(SweptSound, Sound7FallsSevenTimesEachTenHertzLower) {
  const std::vector<Entry> takes = run(7, 0);
  ASSERT_EQ(takes.size(), 7u * 12u);
  for (int pass = 0; pass < 7; ++pass) {
    for (int k = 0; k < 12; ++k) {
      const int g = 2000 - 10 * pass - (440 + 50 * k);
      EXPECT_EQ(takes[pass * 12 + k],
                (Entry{ticks_of_duration(static_cast<float>(g / 5000.0)), divisor_of(g)}));
    }
  }
  EXPECT_EQ(takes[0].divisor, divisor_of(1560));
  EXPECT_EQ(takes.back().divisor, divisor_of(950));
}

TEST_F(SweptSound, Sound8RisesThenFallsWithSilentLowEnd) {
  const std::vector<Entry> takes = run(8, 0);
  // 26 rising tones; of the 26 falling ones, 32 Hz (0.016 tick) and 10 Hz
  // (0.005 tick) queue nothing.
  ASSERT_EQ(takes.size(), 26u + 24u);
  EXPECT_EQ(takes.front(), (Entry{ticks_of_duration(0.22f), divisor_of(440)}));
  EXPECT_EQ(takes[25].divisor, divisor_of(990));
  EXPECT_EQ(takes[26].divisor, divisor_of(560));
  EXPECT_EQ(takes.back(), (Entry{ticks_of_duration(54 / 2000.0f), divisor_of(54)}));
}

TEST_F(SweptSound, Sound9RepeatsItsPairOfSweepsNTimes) {
  const std::uint32_t none = find_state([](Draws& d) { return d.next_int(4, 0) == 0; });
  EXPECT_TRUE(run(9, none).empty());
  EXPECT_EQ(draws_, 1);

  const std::uint32_t four = find_state([](Draws& d) { return d.next_int(4, 0) == 4; });
  const std::vector<Entry> takes = run(9, four);
  ASSERT_EQ(takes.size(), 4u * 24u);
  for (int pass = 0; pass < 4; ++pass) {
    EXPECT_EQ(takes[pass * 24].divisor, divisor_of(440));
    EXPECT_EQ(takes[pass * 24 + 11].divisor, divisor_of(682));
    EXPECT_EQ(takes[pass * 24 + 12], (Entry{ticks_of_duration(0.3f), divisor_of(300)}));
    EXPECT_EQ(takes[pass * 24 + 23], (Entry{ticks_of_duration(0.058f), divisor_of(58)}));
  }
}

// Sound 10 with n tones from a start A: the pitches A + 400 - 440(i - 1).
class SweptSound10 : public SweptSound {
 protected:
  // A state giving start `a` (any of `starts`), `n` tones, and lengths that
  // all queue (at least 1/44 tick each).
  static std::uint32_t state_for(std::function<bool(int)> start_ok, int n) {
    return find_state([&](Draws& d) {
      if (!start_ok(d.next_int(3000, 4000))) return false;
      if (d.next_int(11, 0) != n) return false;
      for (int i = 0; i < n; ++i) {
        if (d.next() * 20 / 10 < 0.05) return false;
      }
      return true;
    });
  }
};

TEST_F(SweptSound10, NoTonesQueueNothing) {
  const std::uint32_t s = find_state([](Draws& d) {
    d.next();
    return d.next_int(11, 0) == 0;
  });
  EXPECT_TRUE(run(10, s).empty());
  EXPECT_EQ(draws_, 2);
}

TEST_F(SweptSound10, StepsDownBy440WithDrawnLengths) {
  const std::uint32_t s = state_for([](int) { return true; }, 7);
  Draws d(s);
  const int a = d.next_int(3000, 4000);
  d.next();
  std::vector<Entry> expected;
  for (int i = 0; i < 7; ++i) {
    expected.push_back(
        {ticks_of_duration(static_cast<float>(d.next() * 20 / 10)), divisor_of(a + 400 - 440 * i)});
  }
  EXPECT_EQ(run(10, s), expected);
  EXPECT_EQ(draws_, 9);
}

TEST_F(SweptSound10, EleventhToneFromLowestStartIsSilence) {
  const std::uint32_t s = state_for([](int a) { return a == 4000; }, 11);
  const std::vector<Entry> takes = run(10, s);
  ASSERT_EQ(takes.size(), 11u);
  EXPECT_EQ(takes[9].divisor, divisor_of(440));
  EXPECT_EQ(takes[10].divisor, 18);
  EXPECT_EQ(draws_, 13);
}

TEST_F(SweptSound10, EleventhToneBelowAudibleRestsInsteadOfEndingTheRun) {
  // A start of 4001..4036 with 11 tones asks for 1..36 Hz at the end, which
  // `tone` refuses; the sound rests there for the drawn length and the run
  // goes on. Every such start that a state gives is checked.
  int found = 0;
  for (std::uint32_t s = 0; s < (1u << 24) && found < 3; ++s) {
    Draws d(s);
    const int a = d.next_int(3000, 4000);
    if (a < 4001 || a > 4036 || d.next_int(11, 0) != 11) continue;
    bool all_queue = true;
    double last = 0;
    for (int i = 0; i < 11; ++i) {
      last = d.next() * 20 / 10;
      all_queue = all_queue && last >= 0.05;
    }
    if (!all_queue) continue;
    ++found;
    std::vector<Entry> takes;
    ASSERT_NO_THROW(takes = run(10, s)) << "start " << a;
    ASSERT_EQ(takes.size(), 11u) << "start " << a;
    EXPECT_EQ(takes.back(), (Entry{ticks_of_duration(static_cast<float>(last)), 18}))
        << "start " << a;
    EXPECT_EQ(draws_, 13);
  }
  EXPECT_EQ(found, 3);
}

TEST_F(SweptSound, Sound11MirrorsEachStepAt20000) {
  const std::uint32_t s = find_state([](Draws& d) { return d.next_int(15, 5) == 20; });
  const std::vector<Entry> takes = run(11, s);
  // f = 440 (mirror 19560) lasts 0.022 tick and queues nothing; from 460 on
  // each step gives f, then 20000 - f, with one length.
  std::vector<Entry> expected;
  for (int f = 460; f <= 2000; f += 20) {
    const int t = ticks_of_duration(static_cast<float>(f / 20000.0));
    expected.push_back({t, divisor_of(f)});
    expected.push_back({t, divisor_of(20000 - f)});
  }
  EXPECT_EQ(takes, expected);
  EXPECT_EQ(takes[1].divisor, divisor_of(19540));
}

TEST_F(SweptSound, Sound12PlaysOneToneBelowSevenTicks) {
  const std::uint32_t s = find_state([](Draws& d) {
    d.next();
    return d.next() > 0.99;
  });
  Draws d(s);
  const int f = d.next_int(4000, 400);
  const float len = static_cast<float>(d.next() * 70 / 10);
  EXPECT_GT(len, 6.9f);
  EXPECT_EQ(run(12, s), (std::vector<Entry>{{ticks_of_duration(len), divisor_of(f)}}));
  EXPECT_EQ(draws_, 2);
}

TEST_F(SweptSound, Sound14MirrorsAt4000) {
  const std::uint32_t s = find_state([](Draws& d) { return d.next_int(77, 11) == 11; });
  const std::vector<Entry> takes = run(14, s);
  // f = 39, 50, 61, 72, 83 last under 1/44 tick (f / 4000); 94..1000 sound.
  std::vector<Entry> expected;
  for (int f = 94; f <= 1000; f += 11) {
    const int t = ticks_of_duration(static_cast<float>(f / 4000.0));
    expected.push_back({t, divisor_of(f)});
    expected.push_back({t, divisor_of(4000 - f)});
  }
  EXPECT_EQ(takes, expected);
}

TEST_F(SweptSound, Sound15WithStep1Plays2002Tones) {
  const std::uint32_t s = find_state([](Draws& d) {
    d.next();
    return d.next_int(77, 1) == 1;
  });
  const int start = Draws(s).next_int(477, 39);
  const std::vector<Entry> takes = run(15, s);
  ASSERT_EQ(takes.size(), 2002u);
  for (std::size_t i = 0; i < takes.size(); i += 2) {
    const int f = start + static_cast<int>(i / 2);
    // 0.15 tick: 3 tone units, 4 driver ticks.
    EXPECT_EQ(takes[i], (Entry{4, divisor_of(f)}));
    EXPECT_EQ(takes[i + 1], (Entry{4, divisor_of(4000 - f)}));
  }
  EXPECT_EQ(draws_, 2);
}

TEST_F(SweptSound, Sounds16To18DifferOnlyInTheirLowPitch) {
  for (const auto& [id, low] : {std::pair{16, 100}, {17, 200}, {18, 1100}}) {
    const std::uint32_t s = find_state([](Draws& d) {
      if (d.next_int(7, 4) != 11) return false;
      for (int i = 0; i < 11; ++i) {
        d.next();
        if (d.next() * 2 < 0.05) return false;
      }
      return true;
    });
    Draws d(s);
    d.next();
    std::vector<Entry> expected;
    for (int i = 0; i < 11; ++i) {
      const int f = d.next_int(70, low);
      expected.push_back({ticks_of_duration(static_cast<float>(d.next() * 2)), divisor_of(f)});
    }
    EXPECT_EQ(run(id, s), expected) << "sound " << id;
    EXPECT_EQ(draws_, 23);
  }
}

TEST_F(SweptSound, Sounds19To21PlayThreeRunsOf201Tones) {
  struct Row {
    SoundId id;
    std::vector<std::pair<int, int>> runs;  // first and last pitch of each run
  };
  const std::vector<Row> rows = {
      {19, {{220, 1220}, {880, 1880}, {1220, 2220}}},
      {20, {{220, 1220}, {1320, 320}, {1220, 2220}}},
      {21, {{1400, 400}, {2060, 1060}, {2980, 1980}}},
  };
  for (const Row& row : rows) {
    const std::vector<Entry> takes = run(row.id, 0);
    ASSERT_EQ(takes.size(), 603u) << "sound " << row.id;
    for (std::size_t k = 0; k < 3; ++k) {
      const auto [first, last] = row.runs[k];
      const int step = last > first ? 5 : -5;
      for (int i = 0; i < 201; ++i) {
        // 0.05 tick: 1 tone unit, 1 driver tick.
        EXPECT_EQ(takes[k * 201 + i], (Entry{1, divisor_of(first + step * i)}))
            << "sound " << row.id << " run " << k << " tone " << i;
      }
    }
  }
}

TEST_F(SweptSound, Sound22SharesOneLengthDrawnBeforeItsBase) {
  const std::uint32_t s = find_state([](Draws& d) { return d.next() > 0.5 && d.next() < 0.1; });
  Draws d(s);
  const float len = static_cast<float>(d.next() * 20 / 10);
  const int base = d.next_int(880, 0);
  std::vector<Entry> expected;
  for (int pass = 0; pass < 2; ++pass) {
    for (int add : {440, 880, 1320}) {
      expected.push_back({ticks_of_duration(len), divisor_of(base + add)});
    }
  }
  EXPECT_EQ(run(22, s), expected);
  EXPECT_EQ(draws_, 2);
}

}  // namespace
}  // namespace zb
