/*
 * Passes each tick to the pace clock with idle or play bounds, and gives the owed notice once, at
 * the first sound start or nonzero divisor.
 */
#include "host/audio/paced_silent_sink.h"

#include "host/audio/unheard_sound.h"

namespace zb {

PacedSilentSink::PacedSilentSink(std::int64_t start_ns) { clock_.set_position_ns(start_ns); }

void PacedSilentSink::owe_notice(NoticeFn notice, std::string line) {
  notice_ = std::move(notice);
  owed_ = std::move(line);
}

void PacedSilentSink::say_owed() {
  if (owed_.empty()) return;
  if (notice_) notice_(owed_);
  owed_.clear();
}

void PacedSilentSink::sound_starts() {
  say_owed();
  if (bell_) ring_terminal_bell();
}

void PacedSilentSink::speaker_tick(std::uint16_t divisor) {
  // A zero divisor leaves idle_ alone: a rest between tones keeps the play bounds until
  // speaker_idle() is called.
  if (divisor != 0) {
    idle_ = false;
    say_owed();
    unheard_sound().tick_unheard();
  }
  if (idle_) {
    clock_.tick(sound_path::kIdleMaxAheadNs, 0);
  } else {
    clock_.tick(sound_path::kPlayMaxAheadNs, sound_path::kPlayMinAheadNs);
  }
}

}  // namespace zb
