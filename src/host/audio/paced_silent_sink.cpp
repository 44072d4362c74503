#include "host/audio/paced_silent_sink.h"

namespace zb {

PacedSilentSink::PacedSilentSink(std::int64_t start_ns) { clock_.set_position_ns(start_ns); }

void PacedSilentSink::speaker_tick(std::uint16_t divisor) {
  if (divisor != 0) idle_ = false;
  if (idle_) {
    clock_.tick(kIdleMaxAheadNs, 0);
  } else {
    clock_.tick(kPlayMaxAheadNs, kPlayMinAheadNs);
  }
}

}  // namespace zb
