// The alert loop and its run modes, run whole with scripted keys in virtual
// time. How many sounds a run played is read from the generator: a replay
// of the same picks and sounds on a scratch engine gives the state after
// every pick and after every sound, and the run's final state must be the
// one the stop rule asks for.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "console/memory_console.h"
#include "console/numbers/clock.h"
#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/program_end.h"
#include "console/trace.h"
#include "control/program.h"
#include "sounds/sound_table.h"
#include "support/driver_trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {
namespace {

// The generator's states along the picks and sounds of a run from `start`.
class Timeline {
 public:
  Timeline(std::uint32_t start, int cycles) {
    parts_.engine.reserve_queue();
    parts_.music.init_music_state();
    parts_.engine.set_tick_limit(test::kRunawayTicks);
    Random& random = parts_.random;
    random.set_state(start);
    start_ = start;
    for (int i = 0; i < cycles; ++i) {
      const int pick = sound_pick(random.random_unit());
      picks_.push_back(pick);
      after_pick_.push_back(random.state());
      play_sound(parts_.sounds, pick);
      after_sound_.push_back(random.state());
    }
  }

  // State after k whole cycles (k sounds played); 0 is the start.
  std::uint32_t after_sounds(int k) const { return k == 0 ? start_ : after_sound_[k - 1]; }
  // State after k - 1 whole cycles and the pick of cycle k, its sound not
  // played.
  std::uint32_t after_pick(int k) const { return after_pick_[k - 1]; }
  int pick(int k) const { return picks_[k - 1]; }
  // Whether cycle k's sound makes draws, so that playing it shows.
  bool sound_draws(int k) const { return after_pick_[k - 1] != after_sound_[k - 1]; }

 private:
  ProgramParts parts_{nullptr, nullptr};
  std::uint32_t start_ = 0;
  std::vector<int> picks_;
  std::vector<std::uint32_t> after_pick_, after_sound_;
};

struct Outcome {
  int status = -1;
  std::vector<Text> events;  // screen events: "clear", "print <text>"
  std::string trace;
  std::uint32_t final_state = 0;
  int takes = 0;
  std::uint64_t first_take_tick = 0;
  bool take_after_exit_hint = false;

  bool exit_hint() const {
    return !events.empty() && events.back() == std::string("print ") + kExitHint;
  }
};

Outcome run(const Text& tail, std::vector<ScriptedKey> keys, std::uint32_t state,
            std::uint64_t tick_limit = 0) {
  StringTrace trace;
  ProgramParts parts(nullptr, &trace);
  MemoryConsole console(tail, std::move(keys), &trace);
  console.attach_time(&parts.engine);
  FixedClock clock(LocalTime{});
  parts.random.set_state(state);
  Services services = parts.services(console, clock, true);
  if (tick_limit != 0) parts.engine.set_tick_limit(tick_limit);

  Outcome out;
  out.status = run_zingbat(services);
  out.events = console.events();
  out.trace = trace.text();
  out.final_state = parts.random.state();
  const std::vector<test::Take> takes = test::takes_of(out.trace);
  out.takes = static_cast<int>(takes.size());
  if (!takes.empty()) out.first_take_tick = takes.front().now;
  // Takes on the lines after the first one that shows the hint.
  const std::size_t hint = out.trace.find(kExitHint);
  const std::size_t after_hint = hint == std::string::npos ? hint : out.trace.find('\n', hint);
  if (after_hint != std::string::npos) {
    out.take_after_exit_hint = !test::takes_of(out.trace.substr(after_hint + 1)).empty();
  }
  return out;
}

// A start whose first pick is sound 19 (603 short tones, no draws: it lasts
// over 600 driver ticks, so keys scripted inside that span arrive while it
// plays) and whose second is sound 2 (22 draws, so playing it shows).
std::uint32_t long_first_sound() {
  // A pick is round_to_int(draw * kSoundCount).
  static const std::uint32_t state = test::find_state([](test::Draws& d) {
    return d.next_int(kSoundCount, 0) == 19 && d.next_int(kSoundCount, 0) == 2;
  });
  return state;
}

ScriptedKey key(std::uint64_t tick, Text text) { return ScriptedKey{tick, std::move(text)}; }

TEST(AlertLoop, CountedRunsPlayTheirCountThenTheExitHint) {
  struct Row {
    const char* tail;
    int sounds;
  };
  // Halves go to the even neighbour: 2.5 plays 2, 3.5 plays 4.
  const Row rows[] = {{"2", 2}, {"1", 1}, {"2.5", 2}, {"3.5", 4}, {"7", 7}, {"0", 0}, {"-3", 0}};
  for (std::uint32_t start : {12345u, 8000000u, long_first_sound()}) {
    const Timeline timeline(start, 8);
    for (const Row& row : rows) {
      const Outcome out = run(row.tail, {}, start);
      EXPECT_EQ(out.status, 0) << row.tail;
      EXPECT_TRUE(out.exit_hint()) << row.tail;
      EXPECT_EQ(out.final_state, timeline.after_sounds(row.sounds))
          << "tail " << row.tail << " from state " << start;
      EXPECT_FALSE(out.take_after_exit_hint) << row.tail;
    }
  }
}

TEST(AlertLoop, ExitHintCutsTheLastSoundOff) {
  const Outcome out = run("1", {}, long_first_sound());
  // Sound 19 returns with its last tone still queued; the end stops it.
  EXPECT_LT(out.takes, 603);
  const std::string tail_lines = out.trace.substr(out.trace.rfind(kExitHint));
  EXPECT_NE(tail_lines.find(" stop\n"), std::string::npos) << tail_lines;
}

TEST(AlertLoop, KeyDuringFirstSoundOfEndlessRunGivesOneMoreSound) {
  const std::uint32_t start = long_first_sound();
  const Timeline timeline(start, 3);
  const Outcome out = run("", {key(100, "x")}, start);
  EXPECT_TRUE(out.exit_hint());
  EXPECT_EQ(out.final_state, timeline.after_sounds(2));
}

TEST(AlertLoop, EndlessRunWithoutKeysGoesOn) {
  const Outcome out = run("", {}, 555, 30000);
  EXPECT_FALSE(out.exit_hint());
  EXPECT_EQ(out.status, 0);
  EXPECT_GT(out.takes, 0);
}

TEST(AlertLoop, PounceSwallowsTheFirstKey) {
  const std::uint32_t start = long_first_sound();
  const Timeline timeline(start, 3);
  const Outcome woke = run("POUNCE", {key(50, "x"), key(300, "y")}, start);
  EXPECT_TRUE(woke.exit_hint());
  EXPECT_EQ(woke.final_state, timeline.after_sounds(2));
  EXPECT_GT(woke.first_take_tick, 50u);  // silent until the first key

  // One key only: it starts the alarm and nothing stops it.
  const Outcome alone = run("POUNCE", {key(50, "x")}, start, 20000);
  EXPECT_FALSE(alone.exit_hint());
  EXPECT_GT(alone.takes, 603);
}

TEST(AlertLoop, PounceWithoutAnyKeyEndsAtTheEndOfInput) {
  const Outcome out = run("POUNCE", {}, 1);
  EXPECT_EQ(out.takes, 0);
  EXPECT_FALSE(out.exit_hint());
  EXPECT_EQ(out.status, 0);
}

TEST(LockRun, SetUpPrintsItsSevenLinesThenClears) {
  const Outcome out = run("LOUDLOCK", {key(10, "s"), key(20, "s")}, 1);
  const std::vector<Text> expected = {
      "clear",
      "print Enter secret key with which to exit program",
      "print ",
      "print ",
      "print (To exit, you only get two shots at the right key: the first keypress",
      "print  after Loudlock goes to wait mode, or the first keypress after",
      "print  someone trips the alert mode. Otherwise, a warm boot is",
      "print  the minimum.)",
      "clear",
      std::string("print ") + kExitHint,
  };
  EXPECT_EQ(out.events, expected);
  // The secret key is not echoed, and the clear comes when it is typed.
  EXPECT_NE(out.trace.find("10 clear\n"), std::string::npos) << out.trace;
}

enum class End { AtTrip, AtSecondShot, Never };

struct LockRow {
  const char* name;
  std::vector<ScriptedKey> keys;
  End end;
};

// Secret key at tick 10, trip key at 20; later keys arrive while the first
// alert sound (sound 19, over 600 ticks) plays, so the first of them is the
// second shot.
TEST(LockRun, SecretKeyEndsTheRunOnlyAtItsTwoShots) {
  const Text f1("\0;", 2);  // F1: code 0, scan code 59
  const Text f2("\0<", 2);
  const std::vector<LockRow> rows = {
      {"trip with the secret key", {key(10, "s"), key(20, "s")}, End::AtTrip},
      {"wrong trip, then the secret key",
       {key(10, "s"), key(20, "t"), key(100, "s")},
       End::AtSecondShot},
      {"two wrong keys, then the secret key",
       {key(10, "s"), key(20, "t"), key(100, "u"), key(2000, "s"), key(4000, "s")},
       End::Never},
      {"wrong trip and no more keys", {key(10, "s"), key(20, "t")}, End::Never},
      {"two keys at once as the trip",
       {key(10, "s"), key(20, "t"), key(20, "s")},
       End::AtSecondShot},
      {"a is not A at the trip", {key(10, "a"), key(20, "A")}, End::Never},
      {"A is not a at the second shot", {key(10, "A"), key(20, "x"), key(100, "a")}, End::Never},
      {"a after a wrong A trip", {key(10, "a"), key(20, "A"), key(100, "a")}, End::AtSecondShot},
      {"Ctrl-C as secret key", {key(10, "\x03"), key(20, "\x03")}, End::AtTrip},
      {"Ctrl-C at the second shot",
       {key(10, "\x03"), key(20, "c"), key(100, "\x03")},
       End::AtSecondShot},
      {"F1 as secret key", {key(10, f1), key(20, f1)}, End::AtTrip},
      {"F1 is not its scan code alone", {key(10, f1), key(20, ";")}, End::Never},
      {"F1 at the second shot", {key(10, f1), key(20, f2), key(100, f1)}, End::AtSecondShot},
      {"F1 after two wrong keys",
       {key(10, f1), key(20, f2), key(100, "x"), key(2000, f1)},
       End::Never},
  };
  const std::uint32_t start = long_first_sound();
  const Timeline timeline(start, 3);
  // Sound 2 draws, so the state shows whether cycle 2 played it.
  ASSERT_EQ(timeline.pick(2), 2);
  ASSERT_TRUE(timeline.sound_draws(2));
  for (const LockRow& row : rows) {
    const Outcome out = run("LOUDLOCK", row.keys, start, 20000);
    EXPECT_EQ(out.status, 0) << row.name;
    switch (row.end) {
      case End::AtTrip:
        EXPECT_TRUE(out.exit_hint()) << row.name;
        EXPECT_EQ(out.takes, 0) << row.name;
        EXPECT_EQ(out.final_state, start) << row.name;
        break;
      case End::AtSecondShot: {
        EXPECT_TRUE(out.exit_hint()) << row.name;
        // The cycle that polls the key draws its pick and plays nothing.
        const bool same_tick = row.keys[2].tick == 20;
        const int cycle = same_tick ? 1 : 2;
        EXPECT_EQ(out.final_state, timeline.after_pick(cycle)) << row.name;
        if (same_tick) {
          EXPECT_EQ(out.takes, 0) << row.name;
        }
        break;
      }
      case End::Never:
        EXPECT_FALSE(out.exit_hint()) << row.name;
        EXPECT_GT(out.takes, 603) << row.name;  // still playing at the limit
        break;
    }
  }
}

}  // namespace
}  // namespace zb
