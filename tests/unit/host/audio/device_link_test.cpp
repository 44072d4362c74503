// The lost-and-found state machine, driven by hand: what it asks the sink
// to do for each event, and when it tries again.
#include <gtest/gtest.h>

#include "host/audio/device_link.h"
#include "host/audio/sound_path.h"

namespace zb {
namespace {

using Phase = DeviceLink::Phase;
using Event = DeviceLink::Event;
constexpr std::int64_t kMs = 1'000'000;
constexpr std::int64_t kRetry = sound_path::kRetryNs;
constexpr std::int64_t kAttempt = sound_path::kAttemptNs;

TEST(DeviceLink, FirstAttemptUpPlays) {
  DeviceLink link(0);
  const auto s = link.tick(5 * kMs, Event::AttemptUp);
  EXPECT_TRUE(s.now_up);
  EXPECT_FALSE(s.drop || s.start_attempt || s.now_down);
  EXPECT_EQ(link.phase(), Phase::Up);
  EXPECT_EQ(link.next_due(), -1) << "nothing to time while it plays";
}

TEST(DeviceLink, FailedAttemptsAreRetriedARetryAfterTheirStart) {
  DeviceLink link(0);
  auto s = link.tick(3 * kMs, Event::AttemptFailed);
  EXPECT_TRUE(s.drop);
  EXPECT_FALSE(s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Down);
  EXPECT_EQ(link.next_due(), kRetry);
  EXPECT_FALSE(link.tick(kRetry - 1 * kMs, Event::None).start_attempt);
  s = link.tick(kRetry, Event::None);
  EXPECT_TRUE(s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  // The next failure waits a retry interval from this attempt's start.
  link.tick(kRetry + 2 * kMs, Event::AttemptFailed);
  EXPECT_EQ(link.next_due(), 2 * kRetry);
}

TEST(DeviceLink, AnAttemptWithoutAnswerIsReplacedAfterItsTime) {
  // A stopped server accepts the connection and says nothing.
  DeviceLink link(0);
  EXPECT_FALSE(link.tick(kAttempt - 1 * kMs, Event::None).start_attempt);
  const auto s = link.tick(kAttempt, Event::None);
  EXPECT_TRUE(s.drop && s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  EXPECT_EQ(link.next_due(), 2 * kAttempt);
}

TEST(DeviceLink, StoppedTimeGivesTheAttemptItsWholeTime) {
  DeviceLink link(0);
  link.continued(5000 * kMs);
  EXPECT_FALSE(link.tick(5000 * kMs + kAttempt / 2, Event::None).start_attempt);
}

TEST(DeviceLink, LossDropsGoesSilentAndTriesAtOnce) {
  // A server restarted at once is found by the first try; the next come a
  // a retry interval apart, and the one that answers brings the sound back.
  DeviceLink link(0);
  link.tick(1 * kMs, Event::AttemptUp);
  auto s = link.tick(7000 * kMs, Event::Lost);
  EXPECT_TRUE(s.drop && s.now_down && s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  s = link.tick(7001 * kMs, Event::AttemptFailed);
  EXPECT_FALSE(s.now_down) << "said once per loss";
  EXPECT_EQ(link.next_due(), 7000 * kMs + kRetry);
  EXPECT_TRUE(link.tick(7000 * kMs + kRetry, Event::None).start_attempt);
  s = link.tick(7030 * kMs + kRetry, Event::AttemptUp);
  EXPECT_TRUE(s.now_up);
  EXPECT_EQ(link.phase(), Phase::Up);
}

TEST(DeviceLink, EventsThatDoNotApplyChangeNothing) {
  DeviceLink link(0);
  link.tick(0, Event::AttemptFailed);                    // Down until kRetry
  const auto s = link.tick(10 * kMs, Event::AttemptUp);  // a stale callback
  EXPECT_FALSE(s.now_up || s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Down);
}

}  // namespace
}  // namespace zb
