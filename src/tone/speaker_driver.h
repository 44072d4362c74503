// The speaker driver: a state machine stepped once per driver tick
// (2048 timer-clock periods). It reads no clock and touches no device; the
// tone engine steps it and hands its speaker state to the sink.
// Not modelled: handing every 32nd tick on to the system's own clock tick,
// which the PC's driver did to keep the time of day; here nothing would
// take it, as the clocks are the operating system's.
#pragma once
#include <cstdint>

#include "tone/tone_queue.h"

namespace zb {

struct DriverTick {
  bool took = false;     // an entry was taken at this tick
  ToneEntry entry{};     // the entry taken
  bool stopped = false;  // the queue ran dry: the driver went idle
};

class SpeakerDriver {
 public:
  bool active() const { return active_; }
  std::uint16_t remaining() const { return remaining_; }
  // The divisor sounding now, or 0 while the speaker is silent (idle, or a
  // silent entry).
  std::uint16_t sounding_divisor() const { return divisor_; }

  void start();  // idle -> active; the first tick takes the first entry
  void stop();   // counters 0, speaker silent, idle
  // Inline: the engine runs it at every tick, and a call returns the
  // DriverTick pieced together in memory, which the caller then read back
  // whole, waiting each time for the pieces' stores.
  DriverTick tick(ToneQueue& queue);

 private:
  bool active_ = false;
  std::uint16_t remaining_ = 0;
  std::uint16_t divisor_ = 0;
};

inline DriverTick SpeakerDriver::tick(ToneQueue& queue) {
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
  return t;
}

}  // namespace zb
