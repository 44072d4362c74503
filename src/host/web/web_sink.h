// The speaker on the web page: the ticks synthesised by the same
// SquareSynth as the native program and handed to the page's AudioWorklet.
// The worklet's consumption is the master clock: the program is suspended
// while more than a small bound of rendered sound is still unheard, so the
// tone engine's waits follow the tones as they are heard. Without audio
// (no AudioWorklet, or one that stopped playing) it runs on silently,
// paced by the page's clock. In a silent key wait the page's audio
// sleeps (the context is suspended) and wakes for the next tone.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tone/sink.h"
#include "tone/synth.h"

namespace zb {

class WebSink final : public SpeakerSink {
 public:
  // Its bounds and pieces: sound_path.h (the web page's worklet).
  using NoticeFn = std::function<void(const std::string&)>;

  // Plays through the page's worklet when the page has one; says why not
  // through `notice` otherwise.
  explicit WebSink(NoticeFn notice);

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override;
  void close() override;

  // A key wait with nothing sounding begins: the audio sleeps once it has
  // played what it holds, and wakes when the next tone starts.
  void silent_wait();
  // The driver ticks that the page's clock has gone past the timeline, as
  // after a key wait: the caller steps them at once, and these steps are
  // made up, not paced. So the trace tells the time a key came, as the
  // render tool's does for a key at that tick.
  std::uint64_t ticks_behind_clock();

 private:
  // The synthesizer's readable samples to the worklet: a whole piece at
  // least, or all of them.
  void hand_over(bool all);
  void pace();
  void pace_silent();
  void lose(const std::string& why);
  // Wakes the sleeping audio for a tone; false when it was lost instead.
  bool wake();
  double heard_end_ms() const;

  NoticeFn notice_;
  int rate_;  // 0: silent
  SquareSynth synth_;
  std::size_t bound_ = 0, low_ = 0, piece_ = 0, lead_in_ = 0;  // in samples
  bool idle_ = true;
  double idle_position_ms_ = 0;  // idle (or silent), the timeline's next tick
  double make_up_until_ms_ = 0;  // up to here idle ticks are not paced
  bool asleep_ = false;          // the page's audio sleeps until the next tone
  bool closed_ = false;
};

}  // namespace zb
