#include "tone/speaker_driver.h"

namespace zb {

void SpeakerDriver::start() {
  if (active_) return;
  active_ = true;
  divisor_ = 0;  // ready, silent until the first entry is taken
}

void SpeakerDriver::stop() {
  active_ = false;
  remaining_ = 0;
  divisor_ = 0;
}

DriverTick SpeakerDriver::tick(ToneQueue& queue) {
  DriverTick t;
  if (!active_) return t;
  bool take = true;
  if (remaining_ > 0) {
    --remaining_;
    take = remaining_ == 0;
  }
  if (take) {
    if (queue.empty()) {
      queue.clear();  // the pending count goes to 0 with the driver
      stop();
      t.stopped = true;
    } else {
      t.took = true;
      t.entry = queue.pop();
      remaining_ = t.entry.ticks;
      divisor_ = t.entry.divisor == kSilentDivisor ? 0 : t.entry.divisor;
    }
  }
  // Every 32nd tick goes on to the normal clock tick (32 x 2048 = 65536).
  hand_on_ = static_cast<std::uint8_t>(hand_on_ - 8);
  t.hand_on = hand_on_ == 0;
  return t;
}

}  // namespace zb
