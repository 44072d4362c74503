// Whether a sound server that has stopped asking for sound is still there.
// Not asking is no sign of trouble: a sink that rewinds, one that settles
// its latency (a null sink plays nothing for its first two seconds) or a
// server busy for a moment is healthy. So the watch never decides from
// silence alone: after a quiet spell it has the sink ask the server
// something a live server always answers (a timing update, a round trip),
// and only an ask left unanswered for a second of running time is a server
// gone (the limits are sound_path's). It reads no clock; the sink tells it the time after each sleep.
//
// Running time leaves the process's own stopped time out (SIGSTOP and
// SIGTSTP, seen by no handler in the render tool): a sleep that overran its
// limit by far, or a continue signal, counts as no time at all.
#pragma once
#include <cstdint>

#include "host/audio/sound_path.h"

namespace zb {

class LivenessWatch {
 public:
  enum class Verdict { Wait, Ask, Lost };

  // A wait begins at `now`; the server holds sound until `heard_until_ns`.
  // `continues`: the process's continue count (continue_count()).
  LivenessWatch(std::int64_t now, std::int64_t heard_until_ns, unsigned continues);

  // The server asked for sound, or answered the ask.
  void heard_from();
  // After a sleep that was allowed `limit_ns` at most.
  Verdict tick(std::int64_t now, std::int64_t limit_ns, unsigned continues);

  // Where the ear is left if the server takes nothing more: the end of what
  // it held, or where a stop of the process left it.
  std::int64_t heard_until_ns() const { return heard_until_; }
  bool asking() const { return asked_at_ >= 0; }
  // Running time since the wait began, for a wait with a limit of its own.
  std::int64_t running_ns() const { return running_; }

 private:
  std::int64_t last_;            // the wall clock at the last tick
  std::int64_t running_ = 0;     // running time since the wait began
  std::int64_t quiet_from_ = 0;  // running time of the last sign of life
  std::int64_t asked_at_ = -1;   // running time of the open ask, or -1
  std::int64_t heard_until_;
  unsigned continues_;
};

}  // namespace zb
