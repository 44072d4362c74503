// CPU time of real-time playback through SDL's dummy driver (which paces
// like a device but plays nothing), as a share of one core: getrusage of
// the whole process, the device's thread included, over a run of tones.
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <random>

#include "host/audio/device/audio_device.h"
#include "tone/engine.h"
#include "tone/timer_clock.h"

namespace {

double cpu_seconds(int who = RUSAGE_SELF) {
  rusage u{};
  getrusage(who, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

double wall_seconds() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

}  // namespace

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
  setenv("SDL_AUDIODRIVER", "dummy", 0);
  bool silent = false;
  auto speaker = zb::open_speaker([&](const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    silent = true;
  });
  zb::ToneEngine engine(speaker.get(), nullptr);
  engine.reserve_queue();
  std::mt19937 rng(1);
  const double cpu0 = cpu_seconds(), main0 = cpu_seconds(RUSAGE_THREAD), wall0 = wall_seconds();
  // Short tones of 0.1..1 clock tick at 37 Hz..8 kHz, as the sweeps make.
  while (wall_seconds() - wall0 < seconds) {
    engine.tone(static_cast<std::int16_t>(37 + rng() % 7964),
                0.1f + 0.9f * (rng() % 1000) / 1000.0f);
  }
  engine.drain();
  const double cpu = cpu_seconds() - cpu0, wall = wall_seconds() - wall0;
  const double main_cpu = cpu_seconds(RUSAGE_THREAD) - main0;
  const double heard = static_cast<double>(engine.now()) * zb::kDriverTickPeriods / zb::kTimerHz;
  engine.tone_close();
  std::printf("playback_cpu: %.3f%% of one core (%.3f s CPU over %.2f s wall, %.2f s of ticks)%s\n",
              100.0 * cpu / wall, cpu, wall, heard, silent ? " [no device: silent sink]" : "");
  std::printf("playback_cpu_main_flow: %.3f%% of one core (the rest is SDL's device thread)\n",
              100.0 * main_cpu / wall);
  return 0;
}
