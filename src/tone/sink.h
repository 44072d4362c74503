// Where the speaker's state goes, tick by tick: the synthesizer in front of
// a sound device or a WAV file, or nowhere.
#pragma once
#include <cstdint>

namespace zb {

class SpeakerSink {
 public:
  virtual ~SpeakerSink() = default;
  // One driver tick's speaker state: the pitch divisor sounding during the
  // tick, or 0 for silence. A real-time sink blocks here while more than its
  // small bound of rendered audio is still unheard.
  virtual void speaker_tick(std::uint16_t divisor) = 0;
  // The driver sets the generator at this tick, before the tick's
  // speaker_tick: to the divisor of the entry it takes (0 for a silent
  // one), or off because the queue ran dry (`stops`; speaker_idle follows
  // the tick). A sink that drives a real tone generator writes exactly
  // these, as the PC's driver reloaded its timer at every entry.
  virtual void speaker_sets(std::uint16_t /*divisor*/, bool /*stops*/) {}
  // The driver went idle: finish the sound so far; from here until the next
  // tick the output is silence, and a real-time sink follows the wall clock.
  virtual void speaker_idle() = 0;
  // One of the sounds starts at this tick (a sink without a device
  // rings the terminal's bell for it).
  virtual void sound_starts() {}
  // The program ends: what was made up to now is played out in full, then
  // the device is closed. Called once.
  virtual void close() = 0;
};

}  // namespace zb
