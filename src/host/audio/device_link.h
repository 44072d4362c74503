// Whether the sound server is there: trying to reach it, playing through
// it, or without it and waiting to try again. It reads no clock and makes
// no calls; the sink tells it the time and what happened, and does what
// the returned step says. Times are CLOCK_MONOTONIC nanoseconds; the
// retry interval and the attempt's timeout are sound_path's.
#pragma once
#include <cstdint>

#include "host/audio/sound_path.h"

namespace zb {

class DeviceLink {
 public:
  enum class Phase { Trying, Up, Down };
  enum class Event { None, AttemptUp, AttemptFailed, Lost };

  struct Step {
    bool start_attempt = false;  // connect anew (after dropping what is left)
    bool drop = false;           // close the connection or the attempt
    bool now_up = false;         // the stream is ready: sound from here
    bool now_down = false;       // sound stopped: the silent paced timing from here
  };

  // Starts in Trying, with the first attempt made at `now` by the caller.
  explicit DeviceLink(std::int64_t now) : attempt_since_(now) {}

  Step tick(std::int64_t now, Event e);

  // The process was stopped and continued: stopped time counts for no
  // attempt, so the one under way gets its whole time again.
  void continued(std::int64_t now) {
    if (phase_ == Phase::Trying) attempt_since_ = now;
  }

  Phase phase() const { return phase_; }
  bool up() const { return phase_ == Phase::Up; }
  // When the next tick() has something to do, for a poll's timeout; -1:
  // only an event can change anything.
  std::int64_t next_due() const;

 private:
  Phase phase_ = Phase::Trying;
  std::int64_t attempt_since_;
  std::int64_t retry_at_ = 0;
};

}  // namespace zb
