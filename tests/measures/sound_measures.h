// The sound's measures, for the tests and the benchmarks (not the
// programs): the alias energy and the band power of rendered samples, from
// a windowed spectrum.
#pragma once
#include <vector>

namespace zb {

// The power off the harmonics of `fundamental_hz` against the power on
// them, within [low_hz, high_hz], in decibels.
double alias_ratio_db(const std::vector<float>& samples, int sample_rate, double fundamental_hz,
                      double low_hz, double high_hz);
// The power of `samples` within [low_hz, high_hz], as mean square.
double band_power(const std::vector<float>& samples, int sample_rate, double low_hz,
                  double high_hz);

}  // namespace zb
