// The speaker's square wave as band-limited samples.
//
// The synthesizer is told the speaker's state one driver tick at a time and
// works out where the square wave's edges fall, in whole periods of the
// 1193180 Hz timer clock; each edge is placed into the samples as a
// band-limited step, so pitches near or above half the sample rate do not
// fold back into the audible band. Sample n lies at n * 1193180 / rate timer
// periods after the start of the first tick, an exact rational, so an hour
// of output has no drift. It reads no clock and touches no device.
//
// The waveform:
//   - divisor d sounds as a square of level +0.5 for ceil(d/2) timer periods
//     and -0.5 for floor(d/2) periods (an odd divisor's high half is one
//     period longer, as the timer's square-wave mode does it);
//   - a tone that starts from silence starts high at the tick boundary;
//   - at a change from one divisor to another the level is kept and a new
//     half period of the new divisor starts at the tick boundary; the same
//     divisor on the next tick simply carries on, phase and all;
//   - divisor 0 is silence: the level goes to 0 at the tick boundary.
//     Divisors below 2 are silence too (a half period of 0 would never end).
//
// The output depends only on the sequence of ticks: however the samples are
// read out (all at once or in device-sized pieces), they are the same.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

#include "tone/timer_clock.h"

// The synthesizer's inner loops have builds for processors with AVX2 and
// with AVX-512 where the compiler can make them and the processor can be
// asked.
#if !defined(ZB_SYNTH_AVX2)
#if defined(__x86_64__) && defined(__GNUC__)
#define ZB_SYNTH_AVX2 1
#else
#define ZB_SYNTH_AVX2 0
#endif
#endif

namespace zb {

struct StepTable;

// Storage on 64-byte boundaries, so that the synthesizer's 8- and 16-float
// blocks are whole 32- and 64-byte blocks of memory.
template <typename T>
struct Aligned64 {
  using value_type = T;
  Aligned64() = default;
  template <typename U>
  Aligned64(const Aligned64<U>&) {}
  T* allocate(std::size_t n) {
    return static_cast<T*>(::operator new (n * sizeof(T), std::align_val_t{64}));
  }
  void deallocate(T* p, std::size_t) { ::operator delete (p, std::align_val_t{64}); }
  friend bool operator==(const Aligned64&, const Aligned64&) { return true; }
};

class SquareSynth {
 public:
  // The timer clock (timer_clock.h), under the names the sinks use.
  static constexpr std::uint32_t kTimerHz = zb::kTimerHz;
  static constexpr std::uint32_t kTickPeriods = kDriverTickPeriods;
  static constexpr float kLevel = 0.5f;  // half of full scale

  // Which build of the inner loops runs: the best the processor has, or a
  // given one (the same samples; tests compare them). A build the processor
  // lacks runs as the portable one.
  enum class Path { Best, Avx512, Avx2, Portable };
  static bool has(Path path);
  static bool has_avx2() { return has(Path::Avx2); }

  explicit SquareSynth(int sample_rate, Path path = Path::Best);
  SquareSynth(const SquareSynth&) = delete;
  SquareSynth& operator=(const SquareSynth&) = delete;

  // One driver tick (2048 timer periods) with `divisor` sounding, or 0 for
  // silence. The samples that no later tick can change become readable.
  void tick(std::uint16_t divisor) {
#if ZB_SYNTH_AVX2
    if (path_ == Path::Avx512) return tick_avx512(divisor);
    if (path_ == Path::Avx2) return tick_avx2(divisor);
#endif
    tick_portable(divisor);
  }

  std::size_t readable() const { return ready_ - read_pos_; }
  // The readable samples in place, without a copy; consume(n) then drops
  // the first n of them. The pointer is good until the next call.
  const float* peek() const { return buf_.data() + (read_pos_ - base_); }
  void consume(std::size_t n);

  // Makes every sample that lies before the end of the last tick readable;
  // the band-limited tail of a late edge that would reach past it is cut.
  // Used where the output ends (a file that ends where the run ends).
  void finish_at_tick_end();

  // The sound so far is complete and silence follows: makes the last edge's
  // whole band-limited tail readable (it must be silent already, that is the
  // last tick had divisor 0) and starts a fresh timeline at the next sample,
  // so whatever comes next begins without a wait. Used by a real-time sink
  // when the driver goes idle.
  void flush_and_restart();

 private:
  static Path best_path();
  // The inner loops in blocks of W floats.
  template <std::size_t W>
  void tick_body(std::uint16_t divisor);
  void tick_portable(std::uint16_t divisor);
#if ZB_SYNTH_AVX2
  void tick_avx2(std::uint16_t divisor);
  void tick_avx512(std::uint16_t divisor);
#endif
  // An edge and the level before it, where the buffer has room already,
  // added to the samples held in `win`.
  template <std::size_t W>
  struct Window;
  template <std::size_t W>
  void put_edge(Window<W>& win, std::uint64_t time, float delta);
  template <std::size_t W>
  void fill_grown(std::uint64_t until_sample);
  // The same, growing the buffer first.
  void add_edge(std::uint64_t time, float delta);
  void fill_level(std::uint64_t until_sample);
  std::uint64_t first_sample_at_or_after(std::uint64_t time) const;
  void make_ready(std::uint64_t until_sample);
  void grow_to(std::uint64_t sample) {
    if (sample > base_ + buf_.size()) [[unlikely]]
      grow(sample);
  }
  void grow(std::uint64_t sample);
  void compact();
  std::uint32_t half_period(std::uint16_t divisor, int level) const;

  int rate_;
  Path path_;  // never Best
  const StepTable* table_;
  // Timeline, in timer periods from the start (or the last restart).
  std::uint64_t tick_count_ = 0;
  std::uint16_t divisor_ = 0;  // sounding divisor, 0 for silence
  int level_ = 0;              // +1, -1, or 0 for silence
  std::uint64_t next_edge_ = 0;
  // Samples, numbered absolutely: buf_[i] is sample base_ + i. The first
  // kLead samples are room for the ringing ahead of an edge at time 0 and
  // are never read. Samples before `filled_` carry their level; those before
  // `ready_` are final.
  std::vector<float, Aligned64<float>> buf_;
  std::uint64_t base_ = 0;
  std::uint64_t origin_;  // the sample at time 0 of the timeline
  std::uint64_t filled_;
  std::uint64_t ready_;
  std::uint64_t read_pos_;
  std::uint64_t last_edge_sample_ = 0;  // first sample at or after the latest edge
};

}  // namespace zb
