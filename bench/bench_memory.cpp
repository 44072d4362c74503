// Peak memory of a ten-minute render to a WAV file through the tone engine:
// ru_maxrss after one minute and after ten should be the same.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <random>
#include <string>

#include "host/audio/wav_sink.h"
#include "tone/engine.h"
#include "tone/timer_clock.h"

namespace {
long max_rss_kb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}
}  // namespace

int main() {
  const std::string path = "/tmp/zb_bench_memory_" + std::to_string(getpid()) + ".wav";
  std::string error;
  auto sink = zb::make_wav_sink(path, 48000, error);
  if (!sink) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 1;
  }
  zb::ToneEngine engine(sink.get(), nullptr);
  engine.reserve_queue();
  const long at_start = max_rss_kb();
  std::mt19937 rng(1);
  // Driver ticks in 60 s, rounded up.
  constexpr std::uint64_t kMinute =
      (60ull * zb::kTimerHz + zb::kDriverTickPeriods - 1) / zb::kDriverTickPeriods;
  static_assert(kMinute == 34957);
  long at_one_minute = 0;
  while (engine.now() < 10 * kMinute) {
    engine.tone(static_cast<std::int16_t>(37 + rng() % 7964),
                0.1f + 1.9f * (rng() % 1000) / 1000.0f);
    if (at_one_minute == 0 && engine.now() >= kMinute) at_one_minute = max_rss_kb();
  }
  engine.drain();
  engine.tone_close();
  const long at_end = max_rss_kb();
  unlink(path.c_str());
  std::printf(
      "memory: max RSS %.1f MB at start, %.1f MB after 1 min, %.1f MB after 10 min rendered\n",
      at_start / 1024.0, at_one_minute / 1024.0, at_end / 1024.0);
  return 0;
}
