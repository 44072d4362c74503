// Offline render speed, in multiples of real time: the tone engine stepping
// a WAV sink as fast as it goes (the render tool's path), and the
// synthesizer alone.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cstdlib>
#include <random>
#include <string>

#include "host/audio/wav_sink.h"
#include "measures/sound_measures.h"
#include "tone/engine.h"
#include "tone/synth.h"
#include "tone/timer_clock.h"

namespace {

constexpr double kTickSeconds = static_cast<double>(zb::kDriverTickPeriods) / zb::kTimerHz;
// Ten seconds of driver ticks, rounded down.
constexpr int kTenSecondsTicks = 10 * zb::kTimerHz / zb::kDriverTickPeriods;
static_assert(kTenSecondsTicks == 5826);

std::string temp_wav() {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir && *dir ? dir : "/tmp") + "/zb_bench_" + std::to_string(getpid()) + ".wav";
}

// Sets the counter that Google Benchmark divides by the wall time.
void report_realtime(benchmark::State& state, std::uint64_t ticks) {
  state.counters["x_realtime"] =
      benchmark::Counter(static_cast<double>(ticks) * kTickSeconds, benchmark::Counter::kIsRate);
}

// A dense stream of short tones, as the sweeps and tunes make: pitches
// 37 Hz..8 kHz, 0.1 to 1 clock tick each (3 to 33 driver ticks).
void BM_WavDenseShortTones(benchmark::State& state) {
  const std::string path = temp_wav();
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    std::string error;
    auto sink = zb::make_wav_sink(path, 48000, error);
    zb::ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    std::mt19937 rng(1);
    for (int i = 0; i < 20000; ++i) {
      engine.tone(static_cast<std::int16_t>(37 + rng() % 7964),
                  0.1f + 0.9f * (rng() % 1000) / 1000.0f);
    }
    engine.drain();
    ticks += engine.now();
    engine.tone_close();
  }
  unlink(path.c_str());
  report_realtime(state, ticks);
}
BENCHMARK(BM_WavDenseShortTones)->Unit(benchmark::kMillisecond);

// Long tones at one pitch: 100 clock ticks (5.66 s) each, 20 of them.
void BM_WavLongTones(benchmark::State& state) {
  const std::string path = temp_wav();
  const auto hz = static_cast<std::int16_t>(state.range(0));
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    std::string error;
    auto sink = zb::make_wav_sink(path, 48000, error);
    zb::ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    for (int i = 0; i < 20; ++i) engine.tone(hz, 100);
    engine.drain();
    ticks += engine.now();
    engine.tone_close();
  }
  unlink(path.c_str());
  report_realtime(state, ticks);
}
BENCHMARK(BM_WavLongTones)
    ->Arg(440)
    ->Arg(2000)
    ->Arg(8000)
    ->Arg(32767)
    ->Unit(benchmark::kMillisecond);

// The synthesizer alone: ticks in, samples out, no file.
// The synthesizer alone, in each build of its inner loops this processor
// has (the second argument: 0 AVX-512, 1 AVX2, 2 portable).
void BM_SynthLongTone(benchmark::State& state) {
  using Path = zb::SquareSynth::Path;
  const auto divisor = static_cast<std::uint16_t>(state.range(0));
  const Path path = std::array{Path::Avx512, Path::Avx2, Path::Portable}[state.range(1)];
  if (!zb::SquareSynth::has(path)) {
    state.SkipWithError("this processor has no such build");
    return;
  }
  zb::SquareSynth synth(48000, path);
  float out[512];
  std::uint64_t ticks = 0;
  for (auto _ : state) {
    for (int i = 0; i < kTenSecondsTicks; ++i) {
      synth.tick(divisor);
      while (take_samples(synth, out, 512) == 512) {
      }
    }
    benchmark::DoNotOptimize(out[0]);
    ticks += kTenSecondsTicks;
  }
  report_realtime(state, ticks);
}
BENCHMARK(BM_SynthLongTone)
    ->ArgsProduct({{2711, 596, 149, 36}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
