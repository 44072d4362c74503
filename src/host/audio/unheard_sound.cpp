/*
 * Charges unheard ticks to the notice said last: notice_said only marks the change, the next tick
 * finds or adds its entry, and summary words the totals.
 */
#include "host/audio/unheard_sound.h"

#include <algorithm>

#include "host/audio/pace_clock.h"
#include "host/notice_fit.h"

namespace zb {

void UnheardSound::notice_said(const std::string& line) {
  latest_ = line;
  current_ = kNoCause;
}

void UnheardSound::tick_unheard() {
  if (latest_.empty()) return;
  ++ticks_;
  if (current_ == kNoCause) {
    // A notice said again rejoins its old entry, so its separate silences add up.
    auto same = std::find_if(causes_.begin(), causes_.end(),
                             [this](const Cause& c) { return c.notice == latest_; });
    if (same == causes_.end()) same = causes_.insert(causes_.end(), {latest_, 0});
    current_ = static_cast<std::size_t>(same - causes_.begin());
  }
  ++causes_[current_].ticks;
}

// The reference may point into causes_, so a new cause added later can invalidate it.
const std::string& UnheardSound::reason() const {
  static const std::string kNone;
  const Cause* longest = nullptr;
  for (const Cause& c : causes_) {
    if (!longest || c.ticks > longest->ticks) longest = &c;
  }
  return longest ? longest->notice : kNone;
}

std::string UnheardSound::summary() const {
  if (ticks_ == 0) return {};
  constexpr std::uint64_t kTenthNs = 100'000'000;
  // Remainders are multiplied before dividing, so fractions of a nanosecond add up across ticks.
  const std::uint64_t ns =
      ticks_ * PaceClock::kTickNs + ticks_ * PaceClock::kTickRemainder / PaceClock::kRemainderUnit;
  // Rounds up: 4,110,000,000 ns gives 42 tenths, printed as 4.2.
  const std::uint64_t tenths = (ns + kTenthNs - 1) / kTenthNs;
  const NoticeParts cause = notice_parts(reason());
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " s of sound went unheard; the cause that held longest: " +
         notice_line(cause.what, cause.why, {});
}

UnheardSound& unheard_sound() {
  static UnheardSound tally;
  return tally;
}

}  // namespace zb
