// What of a run's sound nobody heard, and why. The silent timelines that
// stand in for a sound device (none at the start, or one lost) count the
// ticks that should have sounded; the notices that said why are noted as
// they are said. Process-wide, because those timelines are made deep inside
// each sink and the program reads the tally once, at its end.
#pragma once
#include <cstdint>
#include <string>

namespace zb {

class UnheardSound {
 public:
  // Every notice of the sound layer, as it is said.
  void notice_said(const std::string& line);
  // One driver tick that sounded while no device played it. Counted only
  // after a notice: a run made silent on purpose has nothing to explain.
  void tick_unheard();

  std::uint64_t ticks() const { return ticks_; }
  // The notice said last before an unheard tick: what caused the latest
  // silence, not a later "Sound is back."
  const std::string& reason() const { return reason_; }
  // "4.2 s of sound went unheard; the last reason: ...", or empty when all
  // was heard. The time is rounded up to tenths, so it is never 0.0 s.
  std::string summary() const;

 private:
  std::uint64_t ticks_ = 0;
  std::string latest_;             // the notice said last
  std::uint64_t said_ = 0;         // notices said so far
  std::uint64_t reason_from_ = 0;  // `reason_` is the notice with this count
  std::string reason_;
};

// The process's one tally.
UnheardSound& unheard_sound();

}  // namespace zb
