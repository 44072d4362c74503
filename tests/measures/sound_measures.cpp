#include "measures/sound_measures.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <utility>

#include "tone/step_table.h"
#include "tone/synth.h"

namespace zb {

std::size_t take_samples(SquareSynth& synth, float* out, std::size_t max) {
  const std::size_t n = std::min(max, synth.readable());
  std::copy_n(synth.peek(), n, out);
  synth.consume(n);
  return n;
}

namespace {

// The power spectrum of `samples`, less their mean, under a Kaiser window of beta 20, whose
// side lobes lie near -190 dB, far below anything measured here; the main
// lobe is about 7 bins wide either side. The length is cut to a power of two.
struct Spectrum {
  std::vector<double> power;  // one-sided, scaled so a bin sum is a mean square
  double bin_hz = 0;
};

Spectrum spectrum(const std::vector<float>& samples, int sample_rate) {
  std::size_t n = 1;
  while (n * 2 <= samples.size()) n *= 2;
  std::vector<std::complex<double>> x(n);
  // The mean is taken out first: an odd divisor's small DC is the
  // waveform's own, and its window lobe would spill into the low bins.
  double mean = 0;
  for (std::size_t i = 0; i < n; ++i) mean += samples[i];
  mean /= static_cast<double>(n);
  double wsum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const double r = 2.0 * static_cast<double>(i) / static_cast<double>(n - 1) - 1.0;
    const double w = bessel_i0(20.0 * std::sqrt(std::max(0.0, 1.0 - r * r)));
    wsum += w * w;
    x[i] = (samples[i] - mean) * w;
  }
  // Iterative radix-2 FFT.
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; j & bit; bit >>= 1) j ^= bit;
    j ^= bit;
    if (i < j) std::swap(x[i], x[j]);
  }
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double ang = -2.0 * M_PI / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> wk = std::polar(1.0, ang * static_cast<double>(k));
        const std::complex<double> u = x[i + k], v = x[i + k + len / 2] * wk;
        x[i + k] = u + v;
        x[i + k + len / 2] = u - v;
      }
    }
  }
  Spectrum s;
  s.bin_hz = static_cast<double>(sample_rate) / static_cast<double>(n);
  s.power.resize(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const double one_sided = (k == 0 || k == n / 2) ? 1.0 : 2.0;
    s.power[k] = one_sided * std::norm(x[k]) / (static_cast<double>(n) * wsum);
  }
  return s;
}

}  // namespace

double alias_ratio_db(const std::vector<float>& samples, int sample_rate, double fundamental_hz,
                      double low_hz, double high_hz) {
  const Spectrum s = spectrum(samples, sample_rate);
  constexpr double kLobeBins = 8.0;  // the window's main lobe, with margin
  double on = 0, off = 0;
  for (std::size_t k = 0; k < s.power.size(); ++k) {
    const double f = static_cast<double>(k) * s.bin_hz;
    if (f < low_hz || f > high_hz) continue;
    const double harmonic = std::max(1.0, std::round(f / fundamental_hz)) * fundamental_hz;
    (std::fabs(f - harmonic) <= kLobeBins * s.bin_hz ? on : off) += s.power[k];
  }
  return 10.0 * std::log10(std::max(off, 1e-300) / std::max(on, 1e-300));
}

double band_power(const std::vector<float>& samples, int sample_rate, double low_hz,
                  double high_hz) {
  const Spectrum s = spectrum(samples, sample_rate);
  double sum = 0;
  for (std::size_t k = 0; k < s.power.size(); ++k) {
    const double f = static_cast<double>(k) * s.bin_hz;
    if (f >= low_hz && f <= high_hz) sum += s.power[k];
  }
  return sum;
}

}  // namespace zb
