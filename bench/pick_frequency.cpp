// How often each sound comes up: 1,000,000 alert-loop picks from a seeded
// generator, each sound's share times the count of sounds. Pick 0 plays
// sound 1, and the picks 0 and the last are half as likely as the others, so
// sound 1 should come out near 1.5, the last sound near 0.5 and every other
// sound near 1.
//
//   pick_frequency [STATE]    STATE: the generator state to start from
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "console/numbers/clock.h"
#include "console/numbers/random.h"
#include "sounds/sound_table.h"

int main(int argc, char** argv) {
  constexpr long kPicks = 1000000;
  zb::Random random;
  if (argc > 1) {
    random.set_state(static_cast<std::uint32_t>(std::strtoul(argv[1], nullptr, 0)));
  } else {
    // Seeded as a run started at noon would be.
    random.seed(zb::time_of_day(zb::LocalTime{12, 0, 0, 0}));
  }
  std::printf("generator state at start: %u; %ld picks\n", random.state(), kPicks);

  std::array<long, zb::kSoundCount + 1> plays{};  // by SoundId, [0] unused
  for (long i = 0; i < kPicks; ++i) {
    const int pick = zb::sound_pick(random.random_unit());
    ++plays[pick == 0 ? 1 : pick];
  }

  // One standard deviation of share * count for an inner sound (p = 1/count).
  const double p = 1.0 / zb::kSoundCount;
  const double sd = std::sqrt(p * (1 - p) / kPicks) * zb::kSoundCount;
  std::printf("sound  plays   share*%d  expected\n", zb::kSoundCount);
  double worst_sd = 0;
  for (int id = 1; id <= zb::kSoundCount; ++id) {
    const double share = static_cast<double>(plays[id]) / kPicks * zb::kSoundCount;
    const double expected = id == 1 ? 1.5 : id == zb::kSoundCount ? 0.5 : 1.0;
    const double off = std::fabs(share - expected) / (sd * std::sqrt(expected));
    if (off > worst_sd) worst_sd = off;
    std::printf("%5d  %6ld  %8.4f  %8.1f\n", id, plays[id], share, expected);
  }
  std::printf("one standard deviation of share*%d (inner sound): %.4f\n", zb::kSoundCount, sd);
  std::printf("largest deviation from expected: %.2f standard deviations\n", worst_sd);
  return 0;
}
