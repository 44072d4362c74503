/*
 * A state machine that turns the time and one event into a step for the caller. Waiting is checked
 * after the switch, so a single tick can both drop a connection and start the next attempt.
 */
#include "host/audio/device_link.h"

namespace zb {

DeviceLink::Step DeviceLink::tick(std::int64_t now, Event e) {
  Step s;
  switch (phase_) {
    case Phase::Trying:
      if (e == Event::AttemptUp) {
        phase_ = Phase::Up;
        s.now_up = true;
      } else if (e == Event::AttemptFailed || e == Event::Lost) {
        s.drop = true;
        phase_ = Phase::Down;
        // Counted from the attempt's start, not its failure: one that took longer than kRetryNs is
        // followed by a new attempt in this same tick.
        retry_at_ = attempt_since_ + sound_path::kRetryNs;
      } else if (now - attempt_since_ >= sound_path::kAttemptNs) {
        // A timed-out attempt is replaced at once, without passing through Down.
        s.drop = true;
        s.start_attempt = true;
        attempt_since_ = now;
      }
      break;
    case Phase::Up:
      if (e == Event::Lost || e == Event::AttemptFailed) {
        s.drop = true;
        s.now_down = true;
        phase_ = Phase::Down;
        // A server that was restarted at once is found by the first try.
        retry_at_ = now;
      }
      break;
    case Phase::Down: break;
  }
  if (phase_ == Phase::Down && now >= retry_at_) {
    phase_ = Phase::Trying;
    attempt_since_ = now;
    s.start_attempt = true;
  }
  return s;
}

std::int64_t DeviceLink::next_due() const {
  switch (phase_) {
    case Phase::Trying: return attempt_since_ + sound_path::kAttemptNs;
    case Phase::Down: return retry_at_;
    case Phase::Up: break;
  }
  return -1;
}

}  // namespace zb
