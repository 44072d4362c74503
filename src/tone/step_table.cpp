#include "tone/step_table.h"

#include <cmath>
#include <vector>

namespace zb {

namespace {

// The kernel: a sinc cut off at half the sample rate under a Kaiser
// window. 32 taps with beta 8.6 give a transition from 5/12 to 7/12 of the
// sample rate (20 kHz to 28 kHz at 48 kHz) and about -85 dB beyond it, so
// whatever lies above 28 kHz folds back below 20 kHz at -85 dB or less.
// Fewer taps (24) left the folded harmonics of an 8 kHz note near -70 dB;
// more cost speed for nothing audible. 256 phases with interpolation keep
// the position error's noise below -100 dB; without interpolation it was
// about -50 dB near 20 kHz.
constexpr double kKaiserBeta = 8.6;

double kernel(double x) {  // x in samples; cut-off at half the sample rate
  if (std::fabs(x) >= kHalfTaps) return 0.0;
  const double sinc = x == 0.0 ? 1.0 : std::sin(M_PI * x) / (M_PI * x);
  const double r = x / kHalfTaps;
  return sinc * bessel_i0(kKaiserBeta * std::sqrt(1.0 - r * r));
}

}  // namespace

double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 60; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    if (term < sum * 1e-17) break;
  }
  return sum;
}

StepTable compute_step_table() {
  // The step is the running integral of the kernel over [-16, 16],
  // trapezoids of 1/(kPhases * kFine) sample, scaled to end at exactly 1.
  constexpr int kFine = 16;
  constexpr int kPerSample = kPhases * kFine;
  constexpr int kPoints = kTaps * kPerSample;  // intervals
  std::vector<double> step(kPoints + 1);
  const double dx = 1.0 / kPerSample;
  double sum = 0.0, prev = kernel(-kHalfTaps);
  step[0] = 0.0;
  for (int i = 1; i <= kPoints; ++i) {
    const double v = kernel(-kHalfTaps + i * dx);
    sum += 0.5 * (prev + v) * dx;
    prev = v;
    step[i] = sum;
  }
  const double total = step[kPoints];
  // The step at x = p / kPhases + k - kHalfTaps; p may be kPhases.
  auto step_at = [&](int p, int k) {
    const long i = static_cast<long>(k) * kPerSample + static_cast<long>(p) * kFine;
    return i >= kPoints ? 1.0 : step[i] / total;
  };
  StepTable t{};
  for (int p = 0; p < kPhases; ++p) {
    for (int k = 0; k < kTaps; ++k) {
      // Every x of tap k between phases p and p + 1 lies on one side of
      // the edge: the ideal step is 1 from tap kHalfTaps on.
      const double ideal = k >= kHalfTaps ? 1.0 : 0.0;
      const double here = step_at(p, k) - ideal;
      const double next = step_at(p + 1, k) - ideal;
      t.phase[p].row[kPad + k] = static_cast<float>(here);
      t.phase[p].slope[kPad + k] = static_cast<float>(next - here);
    }
  }
  return t;
}

#ifndef ZB_BUILT_STEP_TABLE
const StepTable& step_table() {
  static const StepTable table = compute_step_table();
  return table;
}
#endif

}  // namespace zb
