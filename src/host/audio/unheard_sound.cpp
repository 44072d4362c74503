/*
 * Counts driver ticks that went unheard once a notice has been said, and sums them up with the
 * reason that applied at the latest one.
 */
#include "host/audio/unheard_sound.h"

#include "host/audio/pace_clock.h"

namespace zb {

void UnheardSound::notice_said(const std::string& line) {
  latest_ = line;
  ++said_;
}

void UnheardSound::tick_unheard() {
  if (said_ == 0) return;
  ++ticks_;
  if (reason_from_ != said_) {
    reason_ = latest_;
    reason_from_ = said_;
  }
}

std::string UnheardSound::summary() const {
  if (ticks_ == 0) return {};
  constexpr std::uint64_t kTenthNs = 100'000'000;
  const std::uint64_t ns =
      ticks_ * PaceClock::kTickNs + ticks_ * PaceClock::kTickRemainder / PaceClock::kRemainderUnit;
  // Adding one less than a tenth rounds up: 4,150,000,000 ns gives 42 tenths, printed as 4.2.
  const std::uint64_t tenths = (ns + kTenthNs - 1) / kTenthNs;
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) +
         " s of sound went unheard; the last reason: " + reason_;
}

UnheardSound& unheard_sound() {
  static UnheardSound tally;
  return tally;
}

}  // namespace zb
