// Alias energy of long notes: the power off the harmonics of the sounding
// pitch against the power on them, 20 Hz..20 kHz, at 48 kHz; and what the
// highest pitches leave below 16 kHz.
#include <cmath>
#include <cstdio>
#include <vector>

#include "measures/sound_measures.h"
#include "tone/engine.h"
#include "tone/synth.h"
#include "tone/timer_clock.h"

namespace {

std::vector<float> long_note(std::uint16_t divisor) {
  zb::SquareSynth synth(48000);
  for (int i = 0; i < 1200; ++i) synth.tick(divisor);  // about 2 s
  std::vector<float> out(synth.readable());
  out.resize(take_samples(synth, out.data(), out.size()));
  return std::vector<float>(out.begin() + 2000, out.end());  // the steady part
}

}  // namespace

int main() {
  double worst = -1e9;
  for (int hz : {55, 110, 220, 440, 1000, 2000, 3000, 4000, 5000, 6000, 7000, 8000}) {
    const std::uint16_t d = zb::pitch_divisor(static_cast<std::int16_t>(hz));
    const double f = static_cast<double>(zb::kTimerHz) / d;
    const double db = zb::alias_ratio_db(long_note(d), 48000, f, 20, 20000);
    worst = std::fmax(worst, db);
    std::printf("alias: %5d Hz (divisor %5u, %9.2f Hz): %7.1f dB\n", hz, d, f, db);
  }
  std::printf("alias_worst_55_to_8000: %.1f dB\n", worst);
  for (int hz : {15000, 19560, 27812, 32767}) {
    const std::uint16_t d = zb::pitch_divisor(static_cast<std::int16_t>(hz));
    const double p = zb::band_power(long_note(d), 48000, 20, 16000);
    std::printf("below_16k: %5d Hz (divisor %2u): %7.1f dB of a full-scale square\n", hz, d,
                10 * std::log10(p / 0.25 + 1e-300));
  }
  return 0;
}
