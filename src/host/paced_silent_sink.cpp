/*
 * Paces speaker ticks by the clock, with the lead allowed only once a nonzero divisor has come.
 */
#include "host/paced_silent_sink.h"

namespace zb {

PacedSilentSink::PacedSilentSink(std::int64_t lead_ns, std::int64_t start_ns) : lead_ns_(lead_ns) {
  clock_.set_position_ns(start_ns);
}

void PacedSilentSink::speaker_tick(std::uint16_t divisor) {
  // A zero divisor leaves idle_ alone, so a silent tick between tones keeps the lead.
  if (divisor != 0) idle_ = false;
  clock_.tick(idle_ ? 0 : lead_ns_);
}

}  // namespace zb
