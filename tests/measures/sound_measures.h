// The sound's measures, for the tests and the benchmarks (not the
// programs): the alias energy and the band power of rendered samples, from
// a windowed spectrum.
#pragma once
#include <cstddef>
#include <vector>

namespace zb {

class SquareSynth;

// Copies up to `max` of the synthesizer's readable samples to `out` and
// consumes them; returns how many. (The sinks take them in place.)
std::size_t take_samples(SquareSynth& synth, float* out, std::size_t max);

// The power off the harmonics of `fundamental_hz` against the power on
// them, within [low_hz, high_hz], in decibels.
double alias_ratio_db(const std::vector<float>& samples, int sample_rate, double fundamental_hz,
                      double low_hz, double high_hz);
// The power of `samples` within [low_hz, high_hz], as mean square.
double band_power(const std::vector<float>& samples, int sample_rate, double low_hz,
                  double high_hz);

}  // namespace zb
