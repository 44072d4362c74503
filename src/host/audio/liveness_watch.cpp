#include "host/audio/liveness_watch.h"

namespace zb {

LivenessWatch::LivenessWatch(std::int64_t now, std::int64_t heard_until_ns, unsigned continues)
    : last_(now), heard_until_(heard_until_ns), continues_(continues) {}

void LivenessWatch::heard_from() {
  quiet_from_ = running_;
  asked_at_ = -1;
}

LivenessWatch::Verdict LivenessWatch::tick(std::int64_t now, std::int64_t limit_ns,
                                           unsigned continues) {
  const std::int64_t slept = now - last_;
  last_ = now;
  if (slept > limit_ns + sound_path::kOversleptNs || continues != continues_) {
    // Stopped: the server played on meanwhile, and an ask sent before the
    // stop is answered in the socket by now if the server is there.
    continues_ = continues;
    if (heard_until_ < now) heard_until_ = now;
  } else if (slept > 0) {
    running_ += slept;
  }
  if (asked_at_ >= 0)
    return running_ - asked_at_ >= sound_path::kAnswerNs ? Verdict::Lost : Verdict::Wait;
  if (running_ - quiet_from_ >= sound_path::kQuietNs) {
    asked_at_ = running_;
    return Verdict::Ask;
  }
  return Verdict::Wait;
}

}  // namespace zb
