// The lost-and-found state machine, driven by hand: what it asks the sink
// to do for each event, and when it tries again.
#include <gtest/gtest.h>

#include "host/audio/device_link.h"

namespace zb {
namespace {

using Phase = DeviceLink::Phase;
using Event = DeviceLink::Event;
constexpr std::int64_t kMs = 1'000'000;

TEST(DeviceLink, FirstAttemptUpPlays) {
  DeviceLink link(0);
  const auto s = link.tick(5 * kMs, Event::AttemptUp);
  EXPECT_TRUE(s.now_up);
  EXPECT_FALSE(s.drop || s.start_attempt || s.now_down);
  EXPECT_EQ(link.phase(), Phase::Up);
  EXPECT_EQ(link.next_due(), -1) << "nothing to time while it plays";
}

TEST(DeviceLink, FailedAttemptsAreRetriedOnceASecondFromTheirStart) {
  DeviceLink link(0);
  auto s = link.tick(3 * kMs, Event::AttemptFailed);
  EXPECT_TRUE(s.drop);
  EXPECT_FALSE(s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Down);
  EXPECT_EQ(link.next_due(), 1000 * kMs);
  EXPECT_FALSE(link.tick(999 * kMs, Event::None).start_attempt);
  s = link.tick(1000 * kMs, Event::None);
  EXPECT_TRUE(s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  // The next failure waits for a second from this attempt's start.
  link.tick(1002 * kMs, Event::AttemptFailed);
  EXPECT_EQ(link.next_due(), 2000 * kMs);
}

TEST(DeviceLink, AnAttemptWithoutAnswerIsReplacedAfterASecond) {
  // A stopped server accepts the connection and says nothing.
  DeviceLink link(0);
  EXPECT_FALSE(link.tick(999 * kMs, Event::None).start_attempt);
  const auto s = link.tick(1000 * kMs, Event::None);
  EXPECT_TRUE(s.drop && s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  EXPECT_EQ(link.next_due(), 2000 * kMs);
}

TEST(DeviceLink, StoppedTimeGivesTheAttemptItsWholeTime) {
  DeviceLink link(0);
  link.continued(5000 * kMs);
  EXPECT_FALSE(link.tick(5500 * kMs, Event::None).start_attempt);
}

TEST(DeviceLink, LossDropsGoesSilentAndTriesAtOnce) {
  // A server restarted at once is found by the first try; the next come a
  // second apart, and the one that answers brings the sound back.
  DeviceLink link(0);
  link.tick(1 * kMs, Event::AttemptUp);
  auto s = link.tick(7000 * kMs, Event::Lost);
  EXPECT_TRUE(s.drop && s.now_down && s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Trying);
  s = link.tick(7001 * kMs, Event::AttemptFailed);
  EXPECT_FALSE(s.now_down) << "said once per loss";
  EXPECT_EQ(link.next_due(), 8000 * kMs);
  EXPECT_TRUE(link.tick(8000 * kMs, Event::None).start_attempt);
  s = link.tick(8030 * kMs, Event::AttemptUp);
  EXPECT_TRUE(s.now_up);
  EXPECT_EQ(link.phase(), Phase::Up);
}

TEST(DeviceLink, EventsThatDoNotApplyChangeNothing) {
  DeviceLink link(0);
  link.tick(0, Event::AttemptFailed);  // Down until 1 s
  const auto s = link.tick(10 * kMs, Event::AttemptUp);  // a stale callback
  EXPECT_FALSE(s.now_up || s.start_attempt);
  EXPECT_EQ(link.phase(), Phase::Down);
}

}  // namespace
}  // namespace zb
