/*
 * Turns tone requests into queue entries and moves virtual time on, so that the driver takes those
 * entries and the sink and trace hear of it. Time passes only in step(): waiting, retrying on a
 * full queue and draining are loops around it. The counts of entries queued and taken are kept
 * level across a stop, because the sound-start mark is matched against them. reserve_queue() must
 * succeed before anything is queued.
 */
#include "tone/engine.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <string_view>

#include "console/errors.h"

namespace zb {

std::uint16_t pitch_divisor(std::int16_t frequency) {
  if (frequency == 0) return kSilentDivisor;
  // Negatives are refused here too, before the unsigned cast. From 37 (32248) to 32767 (36) the
  // quotient is never 0, so 0 can stand for refusal.
  if (frequency < 37) return 0;
  return static_cast<std::uint16_t>(kTimerHz / static_cast<std::uint32_t>(frequency));
}

std::uint16_t tone_units(float duration) {
  // A 32-bit real times 22 is exact in a double, so one rounding is made.
  const double units = std::nearbyint(static_cast<double>(duration) * 22.0);
  return units > 65535.0 ? 65535 : static_cast<std::uint16_t>(units);
}

std::uint16_t units_to_ticks(std::uint16_t units) {
  // Summed in 32 bits so the clamp sees the true value: 5 gives 7, 43690 gives exactly 65535, and
  // anything above is held there.
  const std::uint32_t ticks = units + units / 2u;
  return ticks > 65535u ? 65535 : static_cast<std::uint16_t>(ticks);
}

ToneEngine::ToneEngine(SpeakerSink* sink, Trace* trace)
    : sink_(sink), trace_(trace), queue_(new (std::nothrow) ToneQueue) {}

void ToneEngine::reserve_queue(std::source_location where) {
  if (!queue_) raise_error(kOutOfMemory, where);
  stop_tones();
}

void ToneEngine::tone(std::int16_t frequency, float duration, std::source_location where) {
  // Tests the sign bit, not "< 0", so -0.0 is an error instead of a stop.
  if (std::signbit(duration)) raise_error(kIllegalFunctionCall, where);
  // Below 2^-133 the duration counts as zero: stop everything.
  if (duration < 0x1p-133f) {
    stop_tones();
    return;
  }
  // NaN passes both comparisons, hence isfinite. Rounding comes first: 65535.4 is accepted,
  // 65535.5 goes to 65536 and is refused.
  if (!std::isfinite(duration) || std::nearbyint(static_cast<double>(duration)) > 65535.0) {
    raise_error(kIllegalFunctionCall, where);
  }
  const std::uint16_t units = tone_units(duration);
  // A duration such as 0.02 (0.44 units) rounds to nothing: it neither sounds nor stops what is
  // playing, and its frequency goes unchecked.
  if (units == 0) return;
  wait_foreground();
  for (;;) {
    const EnqueueResult r = enqueue_tone(frequency, units);
    if (r == EnqueueResult::Queued) break;
    if (r == EnqueueResult::BadFrequency) raise_error(kIllegalFunctionCall, where);
    step();  // full: let the driver take an entry, then try again
  }
  start_driver();
}

EnqueueResult ToneEngine::enqueue_tone(std::int16_t frequency, std::uint16_t length_units) {
  if (queue_->full()) return EnqueueResult::Full;
  const std::uint16_t divisor = pitch_divisor(frequency);
  if (divisor == 0) return EnqueueResult::BadFrequency;
  queue_->push(ToneEntry{EntryKind::Tone, units_to_ticks(length_units), divisor});
  ++queued_;
  return EnqueueResult::Queued;
}

EnqueueResult ToneEngine::enqueue_gap(std::uint16_t length_units) {
  if (queue_->full()) return EnqueueResult::Full;
  queue_->push(ToneEntry{EntryKind::Gap, units_to_ticks(length_units), kSilentDivisor});
  ++queued_;
  return EnqueueResult::Queued;
}

void ToneEngine::start_driver() { driver_.start(); }

// One pending tone with one tick remaining gives 1 | 1 = 1, which is not busy.
bool ToneEngine::tone_busy() const {
  // The two counters are combined bit by bit and compared with 2.
  return (queue_->pending_tones() | driver_.remaining()) >= 2;
}

void ToneEngine::wait_foreground() {
  if (mode_ == PlaybackMode::Background) return;
  while (tone_busy()) step();
}

void ToneEngine::went_idle() {
  if (trace_) trace_->event(now_, "stop");
  if (sink_) sink_->speaker_idle();
}

void ToneEngine::stop_tones() {
  if (!queue_) return;
  // Read before stop() clears it, so idle is reported only if the driver was running.
  const bool was_active = driver_.active();
  queue_->clear();
  // Discarded entries count as taken; otherwise a later mark would fire late.
  taken_ = queued_;
  driver_.stop();
  if (was_active) went_idle();
}

void ToneEngine::tone_close() {
  if (closed_) return;
  closed_ = true;
  // Must precede the reset: without a queue, stop_tones() returns before stopping the driver.
  stop_tones();
  queue_.reset();
  if (sink_) sink_->close();
}

namespace {
char* put_decimal(char* p, std::uint32_t v) {
  char digits[10];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) *p++ = digits[--n];
  return p;
}
}  // namespace

void ToneEngine::trace_take(const ToneEntry& e) {
  // "take tone 65535 65535" at most; built in place, as this is the
  // trace's most frequent line.
  char line[32];
  const std::string_view kind = e.kind == EntryKind::Tone ? "take tone " : "take gap ";
  char* p = std::copy(kind.begin(), kind.end(), line);
  p = put_decimal(p, e.ticks);
  *p++ = ' ';
  p = put_decimal(p, e.divisor);
  trace_->event(now_, std::string_view(line, static_cast<std::size_t>(p - line)));
}

void ToneEngine::step() {
  ++now_;
  if (driver_.active()) {
    const DriverTick t = driver_.tick(*queue_);
    begun_ = begun_ || t.took;
    // taken_++ stands before marked_ so that unmarked entries are counted too. With the mark at 2,
    // the third entry taken fires it.
    if (t.took && taken_++ >= sound_mark_ && marked_) {
      marked_ = false;
      if (sink_) sink_->sound_starts();
    }
    if (t.took && trace_) trace_take(t.entry);
    if (sink_) {
      if (t.took || t.stopped) sink_->speaker_sets(driver_.sounding_divisor(), t.stopped);
      sink_->speaker_tick(driver_.sounding_divisor());
    }
    if (t.stopped) went_idle();
  } else if (sink_) {
    sink_->speaker_tick(0);
  }
  if (now_ >= tick_limit_) end_program();
}

// Returns at once if the driver was not started, even with entries queued.
void ToneEngine::drain() {
  while (driver_.active()) step();
}

}  // namespace zb
