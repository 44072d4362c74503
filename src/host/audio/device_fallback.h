// What every device sink does when its device is gone, in one place: the
// timeline goes on on the system clock (a PacedSilentSink, taking over from
// where the ear was left, so the wait that found the loss is not added to
// the run), each sound rings the terminal's bell, the user is told once,
// and when the device is back the bell stops and "Sound is back." is said,
// if the loss was. Trying again is the sink's own (its API's) business; the
// sink tells this type what happened and forwards its ticks while active().
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "host/audio/paced_silent_sink.h"
#include "host/audio/real_time_sink.h"

namespace zb {

class DeviceFallback {
 public:
  explicit DeviceFallback(NoticeFn notice) : notice_(std::move(notice)) {}
  // The owed notice refers back to this object.
  DeviceFallback(const DeviceFallback&) = delete;
  DeviceFallback& operator=(const DeviceFallback&) = delete;

  // The device is gone at `now`. The silent timeline starts at
  // `heard_until_ns`, where the ear was left (0: at `now`), and makes up
  // the ticks from there. `line` (empty: nothing) is said at once when a
  // tone sounds (`idle` false), or else when the next one is about to.
  void lost(std::int64_t now, std::int64_t heard_until_ns, bool idle, const std::string& line);
  // Without a device from the start: `line` is said when the first tone is
  // about to sound. Only while active().
  void owe_notice(const std::string& line);
  // The device is back: the silent timeline ends, and "Sound is back." is
  // said if the user was told of the loss. Returns where the silent
  // timeline was, for the device's timeline to go on from.
  std::int64_t found();

  bool active() const { return silent_.has_value(); }
  // The silent timeline, while active().
  PacedSilentSink& silent() { return *silent_; }

 private:
  NoticeFn notice_;
  std::optional<PacedSilentSink> silent_;
  bool said_ = false;  // the user was told the run has no sound
};

}  // namespace zb
