// The sound table as the alert loop uses it: how a draw becomes a pick, and
// which sound a pick plays.
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "console/numbers/random.h"
#include "sounds/sound_table.h"
#include "support/driver_trace.h"

namespace zb {
namespace {

using test::Entry;

// One pass over the generator's whole period: picks 0 and kSoundCount come
// up half as often as each pick between them.
TEST(SoundPick, TheTwoEndsComeUpHalfAsOften) {
  Random r;
  const std::uint32_t start = r.state();
  std::vector<std::uint32_t> picks(kSoundCount + 1, 0);
  std::uint32_t steps = 0;
  do {
    const int pick = sound_pick(r.random_unit());
    ASSERT_GE(pick, 0);
    ASSERT_LE(pick, kSoundCount);
    ++picks[static_cast<std::size_t>(pick)];
    ++steps;
  } while (r.state() != start && steps <= test::kStates);
  EXPECT_EQ(steps, test::kStates);
  for (std::size_t k = 1; k < static_cast<std::size_t>(kSoundCount); ++k) {
    EXPECT_NEAR(static_cast<double>(picks[0]) * 2, picks[k], 2.0) << "pick " << k;
    EXPECT_NEAR(static_cast<double>(picks[kSoundCount]) * 2, picks[k], 2.0) << "pick " << k;
  }
}

struct Played {
  std::vector<Entry> entries;
  std::uint32_t state_after = 0;
  bool operator==(const Played&) const = default;
};

// What one sound leaves from `state`: by play_sound's pick, or (sound set)
// by calling that row's routine itself.
Played play(std::uint32_t state, std::optional<int> pick, std::optional<SoundId> sound) {
  test::ToneRun tones;
  Random random;
  SoundContext ctx = make_sound_context(random, tones.engine, tones.music, tones.vars);
  random.set_state(state);
  if (pick) play_sound(ctx, *pick);
  if (sound) sound_row(*sound).routine(ctx);
  return Played{tones.drained(), random.state()};
}

TEST(PlaySound, APickPlaysItsOwnRowPickZeroTheFirstAndOthersNothing) {
  struct Row {
    int pick;
    std::optional<SoundId> plays;
  };
  const Row rows[] = {
      {0, 1},      {1, 1},
      {2, 2},      {13, 13},
      {29, 29},    {kSoundCount, kSoundCount},
      {-1, {}},    {kSoundCount + 1, {}},
      {32767, {}},
  };
  for (const std::uint32_t state : {0u, 4242u, 12345678u}) {
    for (const Row& r : rows) {
      SCOPED_TRACE("pick " + std::to_string(r.pick) + " from state " + std::to_string(state));
      const Played by_pick = play(state, r.pick, {});
      EXPECT_EQ(by_pick, play(state, {}, r.plays));
      if (r.plays) {
        EXPECT_FALSE(by_pick.entries.empty());
      }
    }
  }
}

}  // namespace
}  // namespace zb
