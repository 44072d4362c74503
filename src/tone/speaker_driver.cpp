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

}  // namespace zb
