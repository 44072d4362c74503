// The band-limited step that the synthesizer places at every edge.
//
// An edge is the ideal step plus a residual: the difference between a
// windowed-sinc step and the ideal one, which is non-zero only within
// kHalfTaps samples either side of the edge. The residual is tabulated at
// kPhases sub-sample positions and interpolated linearly between them, so an
// edge at any exact rational position costs 2 * kHalfTaps multiply-adds.
//
// The table is computed by the build (tools/step_table writes it out as a
// source file, with the very code below) so that no run spends its start
// computing it; a build for another machine, which cannot run that tool,
// computes it at first use instead. Both give the same bits.
#pragma once
#include <array>

namespace zb {

inline constexpr int kHalfTaps = 16;
inline constexpr int kTaps = 2 * kHalfTaps;
inline constexpr int kPhases = 256;
// Zeros either side of a row, so that an edge can be added in whole 8- or
// 16-float blocks of the output, wherever in a block its first tap falls.
inline constexpr int kPad = 16;
inline constexpr int kPadded = kPad + kTaps + kPad;

struct StepTable {
  // Phase p, tap k: row[kPad + k] is the residual at x = p / kPhases +
  // (k - kHalfTaps) samples after the edge, and slope[kPad + k] is row[kPad +
  // k] of phase p + 1 less that of phase p; the kPad entries either side are
  // zero. Row and slope of one phase lie side by side (512 bytes).
  struct alignas(64) Phase {
    std::array<float, kPadded> row;
    std::array<float, kPadded> slope;
  };
  std::array<Phase, kPhases> phase;
};

// The table, built into the program (or computed once, at first use).
const StepTable& step_table();

// Computes the table from the kernel; what the build writes out.
StepTable compute_step_table();

// The modified Bessel function of the first kind, order 0: the Kaiser
// window's shape (the sound's measures use it too).
double bessel_i0(double x);

}  // namespace zb
