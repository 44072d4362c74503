// Unheard sound through the sound server: sound written to the stream but
// not yet played, as the server reports it (pa_stream_get_latency after a
// timing update) plus what is rendered and not yet written, sampled every
// 50 ms over a stream of short tones. Run against a server (PULSE_SERVER);
// bench/pulse-figures.py starts a private one.
#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "host/audio/device/pulse_sink.h"
#include "host/system_clock.h"
#include "tone/engine.h"

namespace zb {

// The sink's own stream and main loop, read from outside: the sink is not
// asked to measure itself.
struct PulseSinkReadings {
  // Sound written but not yet heard, now, in microseconds: the stream's
  // latency as the server reports it (after a timing update, waited for at
  // most half a second) plus what is rendered and not yet written. -1
  // without a stream.
  static std::int64_t unheard_us(PulseSink& sink);
};

std::int64_t PulseSinkReadings::unheard_us(PulseSink& sink) {
  if (!sink.link_.up() || !sink.stream_) return -1;
  pa_operation* op = pa_stream_update_timing_info(sink.stream_, nullptr, nullptr);
  if (!op) return -1;
  constexpr int kPollMs = 50;  // the sink's own slice while it waits for room
  const std::int64_t give_up = monotonic_ns() + 500'000'000;
  while (sink.link_.up() && pa_operation_get_state(op) == PA_OPERATION_RUNNING &&
         monotonic_ns() < give_up) {
    sink.run_once(kPollMs);
    sink.service();
  }
  pa_operation_unref(op);
  if (!sink.link_.up() || !sink.stream_) return -1;
  pa_usec_t latency = 0;
  int negative = 0;
  if (pa_stream_get_latency(sink.stream_, &latency, &negative) < 0) return -1;
  const std::int64_t stream_us =
      negative ? -static_cast<std::int64_t>(latency) : static_cast<std::int64_t>(latency);
  return stream_us + static_cast<std::int64_t>(sink.synth_.readable()) * 1'000'000 / sink.rate_;
}

}  // namespace zb

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 10.0;
  std::string why;
  auto sink = zb::PulseSink::open(48000, nullptr, "ZINGBAT: benchmark", why);
  if (!sink->playing_to_server()) {
    std::fprintf(stderr, "no sound server: %s\n", why.c_str());
    return 1;
  }
  zb::ToneEngine engine(sink.get(), nullptr);
  engine.reserve_queue();
  std::mt19937 rng(1);
  std::vector<std::int64_t> us;
  const std::int64_t start = zb::monotonic_ns();
  std::int64_t next = start + 500'000'000;  // after the stream has started
  while (zb::monotonic_ns() - start < static_cast<std::int64_t>(seconds * 1e9)) {
    engine.tone(static_cast<std::int16_t>(200 + rng() % 2000),
                0.2f + 0.8f * (rng() % 1000) / 1000.0f);
    if (zb::monotonic_ns() >= next) {
      next += 50'000'000;
      if (const std::int64_t u = zb::PulseSinkReadings::unheard_us(*sink); u >= 0) us.push_back(u);
    }
  }
  engine.tone_close();
  if (us.empty()) return 1;
  std::sort(us.begin(), us.end());
  double mean = 0;
  for (auto u : us) mean += static_cast<double>(u);
  mean /= static_cast<double>(us.size());
  std::printf("unheard_ms: mean %.1f, median %.1f, 99th %.1f, max %.1f (%zu samples)\n",
              mean / 1000, us[us.size() / 2] / 1000.0, us[us.size() * 99 / 100] / 1000.0,
              us.back() / 1000.0, us.size());
  return 0;
}
