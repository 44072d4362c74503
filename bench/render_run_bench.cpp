// Render speed of a whole 200-sound run in virtual time, as the render tool
// runs it: the scripted console with the tail "200" and no keys, a fixed
// generator state, the engine stepped as fast as the machine goes. Prints
// how many times faster than real time each run renders: with the engine
// alone, with the trace written to /dev/null, and with the sound written to a
// 48 kHz WAV file as well.
//
//   render_run_bench [RUNS]    RUNS: how many generator states to try (20)
#include <unistd.h>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "console/memory_console.h"
#include "console/numbers/clock.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/program_end.h"
#include "console/trace.h"
#include "control/program.h"
#include "host/audio/wav_sink.h"
#include "sounds/sound_table.h"
#include "tone/engine.h"
#include "tone/music.h"
#include "tone/timer_clock.h"

namespace {

struct RunFigures {
  std::uint64_t ticks = 0;  // virtual time at the end
  double wall_s = 0;
  int status = 0;
};

constexpr int kWavRate = 48000;  // the render tool's default sample rate

// One whole run; `trace` may be null, and so may `wav_path` (no sound).
RunFigures render_run(std::uint32_t state, zb::Trace* trace, const char* wav_path) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_ptr<zb::SpeakerSink> sink;
  if (wav_path) {
    std::string error;
    sink = zb::make_wav_sink(wav_path, kWavRate, error);
    if (!sink) {
      std::fprintf(stderr, "render_run_bench: %s\n", error.c_str());
      std::exit(1);
    }
  }
  zb::MemoryConsole console("200", {}, trace);
  zb::FixedClock clock(zb::LocalTime{12, 0, 0, 0});
  zb::ProgramParts parts(sink.get(), trace);
  console.attach_time(&parts.engine);
  parts.random.set_state(state);
  zb::Services services = parts.services(console, clock, /*fixed_state=*/true);

  RunFigures f;
  f.status = zb::run_zingbat(services);
  f.wall_s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  f.ticks = parts.engine.now();
  return f;
}

void report(const char* what, int runs, zb::Trace* trace, const char* wav_path = nullptr) {
  double total_real_s = 0;
  double total_wall_s = 0;
  std::printf("%s\n  state      ticks      real s    wall ms   x real time  status\n", what);
  for (int i = 0; i < runs; ++i) {
    // Spread the starting states over the generator's period.
    const std::uint32_t state = static_cast<std::uint32_t>((i * 2654435761u) & 0xFFFFFF);
    const RunFigures f = render_run(state, trace, wav_path);
    const double real_s = static_cast<double>(f.ticks) * zb::kDriverTickPeriods / zb::kTimerHz;
    total_real_s += real_s;
    total_wall_s += f.wall_s;
    std::printf("  %8u  %9llu  %9.1f  %9.2f  %11.0f  %d\n", state,
                static_cast<unsigned long long>(f.ticks), real_s, f.wall_s * 1000,
                real_s / f.wall_s, f.status);
  }
  std::printf("  all runs: %.1f s of sound in %.3f s: %.0f x real time\n\n", total_real_s,
              total_wall_s, total_real_s / total_wall_s);
}

}  // namespace

int main(int argc, char** argv) {
  const int runs = argc > 1 ? std::atoi(argv[1]) : 20;
  report("engine only, no sink, no trace", runs, nullptr);

  if (std::FILE* dev_null = std::fopen("/dev/null", "w")) {
    zb::FileTrace null_trace(dev_null);
    report("with the trace written to /dev/null", runs, &null_trace);

    char wav_path[] = "/tmp/render_run_bench_XXXXXX";
    if (const int fd = mkstemp(wav_path); fd >= 0) {
      ::close(fd);
      report("with the trace to /dev/null and a 48 kHz WAV file", runs, &null_trace, wav_path);
      std::remove(wav_path);
    }
    std::fclose(dev_null);
  }
  return 0;
}
