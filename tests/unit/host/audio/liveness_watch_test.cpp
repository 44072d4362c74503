// The liveness watch driven by hand: a server that is slow to ask but
// answers is waited for however long it takes; one that leaves the ask
// unanswered for a second of running time is gone; stopped time of the
// process never counts.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/audio/liveness_watch.h"
#include "host/audio/sound_path.h"

namespace zb {
namespace {

using Verdict = LivenessWatch::Verdict;
constexpr std::int64_t kMs = 1'000'000;

// One sleep of the sink's wait: how long it took, whether the process was
// continued meanwhile, and whether the server showed itself before the tick.
struct Sleep {
  std::int64_t took_ms;
  bool continued = false;
  bool heard = false;
};

struct Case {
  std::string name;
  std::vector<Sleep> sleeps;  // each allowed 50 ms
  Verdict last;               // the verdict after the last sleep
  int asks;                   // asks made on the way
};

std::vector<Sleep> repeat(int n, Sleep s) { return std::vector<Sleep>(n, s); }
std::vector<Sleep> repeat(int n, const std::vector<Sleep>& s) {
  std::vector<Sleep> out;
  for (int i = 0; i < n; ++i) out.insert(out.end(), s.begin(), s.end());
  return out;
}
std::vector<Sleep> operator+(std::vector<Sleep> a, const std::vector<Sleep>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

class LivenessCases : public ::testing::TestWithParam<Case> {};

TEST_P(LivenessCases, Verdicts) {
  const Case& c = GetParam();
  std::int64_t now = 1000 * kMs;
  unsigned continues = 0;
  LivenessWatch watch(now, now, continues);
  Verdict v = Verdict::Wait;
  int asks = 0;
  for (const Sleep& s : c.sleeps) {
    ASSERT_NE(v, Verdict::Lost) << "lost before the end";
    now += s.took_ms * kMs;
    if (s.continued) ++continues;
    if (s.heard) watch.heard_from();
    v = watch.tick(now, 50 * kMs, continues);
    if (v == Verdict::Ask) ++asks;
  }
  EXPECT_EQ(v, c.last);
  EXPECT_EQ(asks, c.asks);
}

const Sleep kQuiet{50};
// The limits, in such sleeps: quiet this long asks; an ask unanswered this long is lost.
constexpr int kQuietSleeps = static_cast<int>(sound_path::kQuietNs / (50 * kMs));
constexpr int kAnswerSleeps = static_cast<int>(sound_path::kAnswerNs / (50 * kMs));
const Sleep kAnswer{50, false, true};

INSTANTIATE_TEST_SUITE_P(
    Watch, LivenessCases,
    ::testing::Values(
        // A quarter of a second without a sign: one ask, then waiting.
        Case{"QuietAsksOnce", repeat(kQuietSleeps, kQuiet) + repeat(kAnswerSleeps / 2, kQuiet),
             Verdict::Wait, 1},
        // The ask unanswered for a second of running time: gone.
        Case{"UnansweredIsLost", repeat(kQuietSleeps, kQuiet) + repeat(kAnswerSleeps, kQuiet),
             Verdict::Lost, 1},
        // A null sink that takes two seconds to start, answering each ask:
        // waited for, an ask a quarter of a second after each answer.
        Case{"SlowButAnsweringIsWaitedFor",
             repeat(3, repeat(kQuietSleeps, kQuiet) + repeat(2, kQuiet) +
                           std::vector<Sleep>{kAnswer}) +
                 repeat(kQuietSleeps + kAnswerSleeps / 2, kQuiet),
             Verdict::Wait, 4},
        // Stopped for 0.7 s three times, by a signal the process sees (a
        // continue) or one it does not (an overslept poll): no time counted.
        Case{"StopsDoNotCount",
             repeat(kQuietSleeps, kQuiet) + std::vector<Sleep>{{700, true}} +
                 repeat(kAnswerSleeps / 2, kQuiet) + std::vector<Sleep>{{700}} +
                 repeat(kAnswerSleeps / 4, kQuiet) + std::vector<Sleep>{{700}},
             Verdict::Wait, 1},
        // A poll woken early (a key, a signal) counts only the time it took.
        Case{"ShortSleepsAddUp",
             repeat(static_cast<int>((sound_path::kQuietNs + 4 * kMs - 1) / (4 * kMs)), Sleep{4}),
             Verdict::Ask, 1}),
    [](const ::testing::TestParamInfo<Case>& i) { return i.param.name; });

TEST(LivenessWatch, TheEarIsLeftWhereTheServerOrAStopLeftIt) {
  LivenessWatch watch(0, 40 * kMs, 0);
  EXPECT_EQ(watch.heard_until_ns(), 40 * kMs) << "what the server held when the wait began";
  watch.tick(50 * kMs, 50 * kMs, 0);
  EXPECT_EQ(watch.heard_until_ns(), 40 * kMs);
  watch.tick(900 * kMs, 50 * kMs, 0);  // stopped: the server played on
  EXPECT_EQ(watch.heard_until_ns(), 900 * kMs);
}

}  // namespace
}  // namespace zb
