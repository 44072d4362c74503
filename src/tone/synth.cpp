#include "tone/synth.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "tone/step_table.h"

namespace zb {

// The ringing ahead of an edge reaches kHalfTaps samples back.
constexpr std::uint64_t kLead = kHalfTaps;
constexpr std::size_t kGrowSamples = 4096;

bool SquareSynth::has(Path path) {
#if ZB_SYNTH_AVX2
  switch (path) {
    case Path::Avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512vl");
    case Path::Avx2: return __builtin_cpu_supports("avx2");
    default: return true;
  }
#else
  return path == Path::Portable;
#endif
}

SquareSynth::Path SquareSynth::best_path() {
  for (Path path : {Path::Avx512, Path::Avx2}) {
    if (has(path)) return path;
  }
  return Path::Portable;
}

SquareSynth::SquareSynth(int sample_rate, Path path)
    : rate_(sample_rate),
      path_(path == Path::Best ? best_path()
            : has(path)        ? path
                               : Path::Portable),
      table_(&step_table()),
      origin_(kLead),
      filled_(kLead),
      ready_(kLead),
      read_pos_(kLead) {
  buf_.reserve(8192);
  grow_to(kLead);
}

std::uint32_t SquareSynth::half_period(std::uint16_t divisor, int level) const {
  // The high half is the longer one of an odd divisor.
  return level > 0 ? (divisor + 1u) / 2u : divisor / 2u;
}

std::uint64_t SquareSynth::first_sample_at_or_after(std::uint64_t time) const {
  const std::uint64_t scaled = time * static_cast<std::uint64_t>(rate_);
  return origin_ + (scaled + kTimerHz - 1) / kTimerHz;
}

void SquareSynth::grow(std::uint64_t sample) {
  // Some thousands of samples at a time, not one tick's worth: the zeros
  // are written in one long pass.
  buf_.resize(sample - base_ + kGrowSamples, 0.0f);
}

// The work per edge and per sample, written once and compiled three times:
// for every x86-64 processor and for AVX2 in blocks of 8 floats, and for
// AVX-512 in blocks of 16, which take an edge's taps in three registers
// instead of five. Every build does the very same float operations on
// every sample in the same order (a multiply and an add are never fused),
// so they give the same bits.
#if defined(__GNUC__)
#define ZB_INLINE inline __attribute__((always_inline))
#else
#define ZB_INLINE inline
#endif

// An edge adds its 32 taps, and the level before it, to the samples around
// it. Consecutive edges are close (a few samples apart at high pitches), so
// each adds to what the one before has just added; through memory, every
// such sum would wait for the stores before it. So the samples an edge
// touches are held in registers: blocks of W floats that slide along with
// the edges and are stored as the edges leave them behind, and at the end
// of each tick. A block starts on a boundary of W floats in memory (the
// buffer starts on a 64-byte one), so the 32 taps start `shift` lanes into
// the first block, and the rows' zero pads fill the lanes outside them;
// adding a zero leaves a sample as it is (at most a -0 becomes +0, which
// sounds and converts the same).
//
// The blocks are GCC's (and clang's) vector types; they never cross a
// call between separately compiled code, so their calling convention does
// not matter.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The widest block: room in the buffer past an edge's last tap.
constexpr std::size_t kMaxBlock = 16;
// Lanes of the level masks either side of their step: n0 lies within the
// first kHalfTaps + W lanes of an edge's blocks.
constexpr std::size_t kLevelLanes = kHalfTaps + kMaxBlock;

template <std::size_t W>
struct Lanes {
  static_assert(W <= kMaxBlock && W <= kPad);
  typedef float Vec __attribute__((vector_size(W * sizeof(float))));
  // Loads and stores of W floats at any float's address, typed as floats (a
  // byte copy would count as touching any object, the synthesizer's own
  // counters among them, which then go back and forth to memory).
  typedef float Unaligned __attribute__((vector_size(W * sizeof(float)), aligned(4)));
  // The blocks an edge's taps can touch, and those that can take its level.
  static constexpr std::size_t kBlocks = (kTaps + W - 1) / W + 1;
  static constexpr std::size_t kLevelBlocks = (kHalfTaps + W - 1) / W + 1;

  static ZB_INLINE Vec load(const float* p) { return *reinterpret_cast<const Unaligned*>(p); }
  static ZB_INLINE void store(float* p, Vec v) { *reinterpret_cast<Unaligned*>(p) = v; }
  static float* block_start(float* p) {
    const auto a = reinterpret_cast<std::uintptr_t>(p);
    return reinterpret_cast<float*>(a & ~std::uintptr_t{W * sizeof(float) - 1});
  }
};

// Masks for the level lanes, as multipliers: kStepUp[kLevelLanes + k - lo]
// is 1 for lanes k >= lo, kStepDown[kLevelLanes + k - hi] is 1 for k < hi.
constexpr std::array<float, 2 * kLevelLanes> step_mask(bool up) {
  std::array<float, 2 * kLevelLanes> m{};
  for (std::size_t i = 0; i < m.size(); ++i) m[i] = (i >= kLevelLanes) == up ? 1.0f : 0.0f;
  return m;
}
alignas(64) constexpr std::array<float, 2 * kLevelLanes> kStepUp = step_mask(true);
alignas(64) constexpr std::array<float, 2 * kLevelLanes> kStepDown = step_mask(false);

}  // namespace

template <std::size_t W>
struct SquareSynth::Window {
  using L = Lanes<W>;
  static constexpr std::size_t kBlocks = L::kBlocks;
  float* at = nullptr;  // where the first block lies in memory; null: none held
  typename L::Vec b[kBlocks]{};

  ZB_INLINE void load() {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kBlocks; ++j) b[j] = L::load(at + j * W);
  }
  ZB_INLINE void store() const {
#pragma GCC unroll 8
    for (std::size_t j = 0; j < kBlocks; ++j) L::store(at + j * W, b[j]);
  }
  // Makes `to` (a block boundary, not before `at`) the first block held.
  ZB_INLINE void move_to(float* to) {
    if (at == to) return;
    if (at == nullptr || to >= at + (kBlocks - 1) * W) {
      if (at != nullptr) store();
      at = to;
      load();
      return;
    }
    do {
      L::store(at, b[0]);
#pragma GCC unroll 8
      for (std::size_t j = 0; j + 1 < kBlocks; ++j) b[j] = b[j + 1];
      at += W;
      b[kBlocks - 1] = L::load(at + (kBlocks - 1) * W);
    } while (at != to);
  }
  ZB_INLINE void release() {
    if (at != nullptr) store();
    at = nullptr;
  }
};

template <std::size_t W>
ZB_INLINE void SquareSynth::fill_grown(std::uint64_t until_sample) {
  using L = Lanes<W>;
  using Vec = typename L::Vec;
  if (until_sample <= filled_) return;
  float* __restrict p = buf_.data() + (filled_ - base_);
  const std::size_t n = until_sample - filled_;
  filled_ = until_sample;
  // Silence adds nothing (x + 0 is x), so a silent stretch costs no pass.
  if (level_ == 0) return;
  const float v = kLevel * static_cast<float>(level_);
  // Whole blocks on block boundaries, as the window stores them, so that
  // their loads are handed on from the stores (the first and the last
  // block with zeros added outside the range).
  const Vec all = v - Vec{};  // v in every lane
  float* const end = p + n;
  for (float* blk = L::block_start(p); blk < end; blk += W) {
    if (blk >= p && blk + W <= end) {
      L::store(blk, L::load(blk) + all);
    } else {
      const std::size_t lo = blk < p ? static_cast<std::size_t>(p - blk) : 0;
      const std::size_t hi = std::min<std::size_t>(static_cast<std::size_t>(end - blk), W);
      const Vec mask =
          L::load(kStepUp.data() + kLevelLanes - lo) * L::load(kStepDown.data() + kLevelLanes - hi);
      L::store(blk, L::load(blk) + v * mask);
    }
  }
}

void SquareSynth::fill_level(std::uint64_t until_sample) {
  grow_to(until_sample + kMaxBlock);
  fill_grown<8>(until_sample);
}

template <std::size_t W>
ZB_INLINE void SquareSynth::put_edge(Window<W>& win, std::uint64_t time, float delta) {
  using L = Lanes<W>;
  const std::uint64_t scaled = time * static_cast<std::uint64_t>(rate_);
  const std::uint64_t rel = (scaled + kTimerHz - 1) / kTimerHz;
  const std::uint64_t n0 = origin_ + rel;  // first sample at or after the edge
  // How far sample n0 lies after the edge, in samples: exactly q / kTimerHz.
  const std::uint32_t q = static_cast<std::uint32_t>(rel * kTimerHz - scaled);
  const double pos = q * (static_cast<double>(kPhases) / kTimerHz);
  const int p = static_cast<int>(pos);
  const float w = static_cast<float>(pos - p);
  const float a = delta, b = delta * w;

  float* const first = buf_.data() + (n0 - kHalfTaps - base_);
  float* const blocks = L::block_start(first);
  const std::size_t shift = static_cast<std::size_t>(first - blocks);
  const std::uint64_t blocks_sample = n0 - kHalfTaps - shift;
  win.move_to(blocks);
  // Every sample takes the level before this edge's residual, as the order
  // of the additions requires: those before the blocks in memory (the
  // window has stored them), those in the blocks in the same pass as the
  // residual.
  if (filled_ < blocks_sample) fill_grown<W>(blocks_sample);
  const std::size_t lo = static_cast<std::size_t>(filled_ - blocks_sample);
  const std::size_t hi = static_cast<std::size_t>(n0 - blocks_sample);
  const float v = kLevel * static_cast<float>(level_);
  filled_ = std::max(filled_, n0);

  const StepTable::Phase& ph = table_->phase[p];
  const float* row = ph.row.data() + kPad - shift;
  const float* slope = ph.slope.data() + kPad - shift;
  const float* up = kStepUp.data() + kLevelLanes - lo;
  const float* down = kStepDown.data() + kLevelLanes - hi;
#pragma GCC unroll 8
  for (std::size_t j = 0; j < L::kBlocks; ++j) {
    const auto residual = a * L::load(row + j * W) + b * L::load(slope + j * W);
    if (j < L::kLevelBlocks) {
      const auto level = v * L::load(up + j * W) * L::load(down + j * W);
      win.b[j] = (win.b[j] + level) + residual;
    } else {
      win.b[j] = win.b[j] + residual;
    }
  }
  last_edge_sample_ = n0;
}

void SquareSynth::add_edge(std::uint64_t time, float delta) {
  grow_to(first_sample_at_or_after(time) + kHalfTaps + kMaxBlock);
  Window<8> win;
  put_edge(win, time, delta);
  win.release();
}

template <std::size_t W>
ZB_INLINE void SquareSynth::tick_body(std::uint16_t divisor) {
  if (divisor < 2) divisor = 0;
  const std::uint64_t start = tick_count_ * kTickPeriods;
  const std::uint64_t end = start + kTickPeriods;
  const std::uint64_t n_end = first_sample_at_or_after(end);
  // Room for every edge of this tick and its ringing, grown once.
  grow_to(n_end + kHalfTaps + kMaxBlock);
  Window<W> win;
  if (divisor != divisor_) {
    if (divisor == 0) {
      put_edge(win, start, -kLevel * static_cast<float>(level_));
      level_ = 0;
    } else if (divisor_ == 0) {
      put_edge(win, start, kLevel);
      level_ = 1;
      next_edge_ = start + half_period(divisor, level_);
    } else {
      next_edge_ = start + half_period(divisor, level_);
    }
    divisor_ = divisor;
  }
  if (divisor_ != 0) {
    while (next_edge_ < end) {
      put_edge(win, next_edge_, -static_cast<float>(level_));  // +0.5 <-> -0.5
      level_ = -level_;
      next_edge_ += half_period(divisor_, level_);
    }
  }
  ++tick_count_;
  win.release();
  fill_grown<W>(n_end);
  // A later edge lies at or after `end`, so its first sample is n_end or
  // later and its residual starts kHalfTaps before that.
  make_ready(n_end - kHalfTaps);
}

void SquareSynth::tick_portable(std::uint16_t divisor) { tick_body<8>(divisor); }

#if ZB_SYNTH_AVX2
__attribute__((target("avx2"))) void SquareSynth::tick_avx2(std::uint16_t divisor) {
  tick_body<8>(divisor);
}

__attribute__((target("avx512f,avx512vl"))) void SquareSynth::tick_avx512(std::uint16_t divisor) {
  tick_body<16>(divisor);
}
#endif

void SquareSynth::make_ready(std::uint64_t until_sample) {
  if (until_sample > ready_) ready_ = std::min<std::uint64_t>(until_sample, filled_);
}

void SquareSynth::finish_at_tick_end() {
  const std::uint64_t n_end = first_sample_at_or_after(tick_count_ * kTickPeriods);
  fill_level(n_end);
  ready_ = std::max(ready_, n_end);
}

void SquareSynth::flush_and_restart() {
  const std::uint64_t end = tick_count_ * kTickPeriods;
  if (level_ != 0) add_edge(end, -kLevel * static_cast<float>(level_));
  level_ = 0;
  divisor_ = 0;
  std::uint64_t tail = first_sample_at_or_after(end);
  if (last_edge_sample_ + kHalfTaps > tail) tail = last_edge_sample_ + kHalfTaps;
  fill_level(tail);
  ready_ = std::max(ready_, tail);
  // The next timeline starts kLead samples of silence later, room for the
  // ringing ahead of its first edge.
  origin_ = tail + kLead;
  tick_count_ = 0;
  next_edge_ = 0;
}

void SquareSynth::consume(std::size_t n) {
  read_pos_ += std::min<std::size_t>(n, readable());
  compact();
}

void SquareSynth::compact() {
  // Drops what was read once it is a good part of the buffer, so a long run
  // keeps a small buffer and the move stays cheap.
  const std::size_t done = read_pos_ - base_;
  if (done < 4096 || done * 2 < buf_.size()) return;
  buf_.erase(buf_.begin(), buf_.begin() + static_cast<std::ptrdiff_t>(done));
  base_ = read_pos_;
}

}  // namespace zb
