// What of a run's sound nobody heard, and why. The silent timelines that
// stand in for a sound device (none at the start, or one lost) count the
// ticks that should have sounded; the notices that said why are noted as
// they are said. Process-wide, because those timelines are made deep inside
// each sink and the program reads the tally once, at its end.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace zb {

class UnheardSound {
 public:
  // Every notice of the sound layer, as it is said.
  void notice_said(const std::string& line);
  // One driver tick that sounded while no device played it. Counted only
  // after a notice: a run made silent on purpose has nothing to explain.
  void tick_unheard();

  std::uint64_t ticks() const { return ticks_; }
  // The notice under which the most unheard ticks went (each tick goes to
  // the notice said last before it: what caused that silence, not a later
  // "Sound is back."); the first of equals.
  const std::string& reason() const;
  // "4.2 s of sound went unheard; the cause that held longest: <what>
  // (<why>).", or empty when all was heard: the whole notices, with what
  // to do, are said before it. The time is rounded up to tenths, so it is
  // never 0.0 s.
  std::string summary() const;

 private:
  struct Cause {
    std::string notice;
    std::uint64_t ticks = 0;
  };
  std::uint64_t ticks_ = 0;
  std::string latest_;         // the notice said last
  std::vector<Cause> causes_;  // in the order they first held; a handful
  static constexpr std::size_t kNoCause = SIZE_MAX;
  std::size_t current_ = kNoCause;  // latest_'s entry, once a tick found it
};

// The process's one tally.
UnheardSound& unheard_sound();

}  // namespace zb
