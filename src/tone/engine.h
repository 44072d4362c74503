// The tone output: `tone` and the lower queue operations, the speaker driver
// stepped in virtual time, and the playback mode.
//
// Time is counted in driver ticks (`now`). Only waits let time pass: each
// step adds one to `now`, runs one driver tick if the driver is active, and
// hands that tick's speaker state to the sink. No other thread touches the
// queue or the driver.
#pragma once
#include <cstdint>
#include <memory>
#include <source_location>

#include "console/console.h"
#include "console/trace.h"
#include "tone/sink.h"
#include "tone/speaker_driver.h"
#include "tone/tone_queue.h"

namespace zb {

enum class PlaybackMode { Foreground, Background };
enum class EnqueueResult { Queued, Full, BadFrequency };

class ToneEngine final : public TimePasser {
 public:
  // `sink` and `trace` may be null; both must outlive the engine.
  ToneEngine(SpeakerSink* sink, Trace* trace);

  // Part of start-up: raises "Out of memory" when the queue's storage
  // cannot be reserved.
  void reserve_queue(std::source_location where = std::source_location::current());

  void tone(std::int16_t frequency, float duration,
            std::source_location where = std::source_location::current());

  EnqueueResult enqueue_tone(std::int16_t frequency, std::uint16_t length_units);
  EnqueueResult enqueue_gap(std::uint16_t length_units);
  void start_driver();
  // The next entry queued starts one of the sounds (play_sound): the sink hears
  // of it (sound_starts) at the tick the driver takes that entry.
  void mark_sound_start() {
    sound_mark_ = queued_;
    marked_ = true;
  }
  bool tone_busy() const;
  void wait_foreground();
  void stop_tones();
  void tone_close();

  PlaybackMode playback_mode() const { return mode_; }
  void set_playback_mode(PlaybackMode m) { mode_ = m; }

  // TimePasser
  bool sound_active() const override { return driver_.active(); }
  void step() override;
  std::uint64_t now() const override { return now_; }

  // The run ends as a program end at the first step after which now >= n.
  void set_tick_limit(std::uint64_t n) { tick_limit_ = n; }
  // Steps until the driver is idle.
  void drain();

  // Whether the driver has taken any entry: some sound has begun.
  bool sound_begun() const { return begun_; }
  const ToneQueue& queue() const { return *queue_; }
  const SpeakerDriver& driver() const { return driver_; }

 private:
  void went_idle();  // the driver stopped: the trace line, then the sink
  void trace_take(const ToneEntry& e);

  SpeakerSink* sink_;
  Trace* trace_;
  std::unique_ptr<ToneQueue> queue_;
  SpeakerDriver driver_;
  PlaybackMode mode_ = PlaybackMode::Foreground;
  std::uint64_t now_ = 0;
  std::uint64_t tick_limit_ = UINT64_MAX;  // none
  bool closed_ = false;
  // Entries queued and taken so far, for the sound-start mark.
  std::uint64_t queued_ = 0;
  std::uint64_t taken_ = 0;
  std::uint64_t sound_mark_ = 0;
  bool marked_ = false;
  bool begun_ = false;  // the driver has taken an entry
};

// floor(1193180 / f) for 37 <= f; 18 for 0; 0 for a frequency refused.
std::uint16_t pitch_divisor(std::int16_t frequency);
// A `tone` duration in clock ticks to tone units (22 per tick, halves to
// even, at most 65535). The duration is already known to be in range.
std::uint16_t tone_units(float duration);
// u + floor(u / 2), at most 65535.
std::uint16_t units_to_ticks(std::uint16_t units);

}  // namespace zb
