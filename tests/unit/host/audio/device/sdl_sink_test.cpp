// The device sink behind the real tone engine, through SDL's own disk
// driver: it writes what the device is given (32-bit float, mono) to a file
// at the pace of a real device. The file is read back and the edges are
// found in the samples themselves: a mute silences the device to the
// sample while the timeline runs on, and a tone played after the driver
// sat idle starts at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/audio/device/audio_device.h"
#include "host/audio/pace_clock.h"
#include "host/signal_bridge.h"
#include "tone/engine.h"

namespace zb {
namespace {

constexpr int kRate = 48000;
// 2048 timer periods a driver tick at 1193180 Hz: 82.4 samples at 48 kHz.
constexpr double kSamplesPerTick = 2048.0 * kRate / 1193180.0;
// One 10 ms device buffer: the latency of a switch the callback sees.
constexpr double kBufferSamples = kRate / 100.0;
// The most rendered sound that is still unheard: the ring's four buffers
// and the tick by which its fill overshoots, and the device's own buffer.
constexpr double kUnheardSamples = 5 * kBufferSamples + kSamplesPerTick;
constexpr std::int64_t kNsPerMs = 1'000'000;

std::vector<float> read_f32(const std::string& path) {
  std::vector<float> x;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  EXPECT_NE(f, nullptr) << path;
  if (!f) return x;
  float piece[4096];
  std::size_t n = 0;
  while ((n = std::fread(piece, sizeof(float), 4096, f)) > 0) x.insert(x.end(), piece, piece + n);
  std::fclose(f);
  return x;
}

struct SoundRun {
  double start = 0;  // where the size first crosses the level, interpolated
  double end = 0;    // where it last crosses back
};

// The stretches where |x| is above a quarter of full scale. The square's
// band-limited steps are 0.5 high, so a quarter is crossed exactly at the
// edge; the few samples near each zero crossing inside a tone (fewer than
// 8) do not split a stretch.
std::vector<SoundRun> sound_runs(const std::vector<float>& x) {
  constexpr float kLevel = 0.25f;
  constexpr std::size_t kMinGap = 8;
  auto cross = [&](std::size_t in, std::size_t out) {
    const double a = std::abs(x[in]), b = std::abs(x[out]);
    return double(in) + (a - kLevel) / (a - b) * (double(out) - double(in));
  };
  std::vector<SoundRun> runs;
  std::size_t first = 0, last = 0;
  bool open = false;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) <= kLevel) continue;
    if (open && i - last > kMinGap) {
      runs.push_back({first > 0 ? cross(first, first - 1) : 0.0,
                      last + 1 < x.size() ? cross(last, last + 1) : double(last)});
      open = false;
    }
    if (!open) first = i;
    open = true;
    last = i;
  }
  if (open) {
    runs.push_back({first > 0 ? cross(first, first - 1) : 0.0,
                    last + 1 < x.size() ? cross(last, last + 1) : double(last)});
  }
  return runs;
}

struct Stretch {
  std::size_t from = 0, to = 0;  // [from, to)
};

// Runs of exact zeros longer than `longer_than` samples within [from, to).
// A tone never holds still at 0 for that long, so these are silence.
std::vector<Stretch> zero_stretches(const std::vector<float>& x, double from, double to,
                                    std::size_t longer_than) {
  std::vector<Stretch> found;
  const std::size_t a = static_cast<std::size_t>(std::max(0.0, from));
  const std::size_t b = std::min(x.size(), static_cast<std::size_t>(std::max(0.0, to)));
  std::size_t run_from = a;
  for (std::size_t i = a; i <= b; ++i) {
    if (i < b && x[i] == 0.0f) continue;
    if (i - run_from > longer_than) found.push_back({run_from, i});
    run_from = i + 1;
  }
  return found;
}

void sleep_ms(int ms) { sleep_until_ns(monotonic_ns() + ms * kNsPerMs); }

class SdlDiskSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zb_sdl_disk_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/device.raw";
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", path_.c_str(), 1);
  }
  void TearDown() override {
    signal_unmute_sound();  // the flag is process-wide
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }

  std::unique_ptr<SpeakerSink> open_disk_device() {
    auto sink = open_speaker([this](const std::string& line) { notices_ += line + "\n"; });
    EXPECT_EQ(notices_, "") << "the disk device opens";
    return sink;
  }

  std::string dir_, path_, notices_;
};

TEST_F(SdlDiskSinkTest, MutedSoundIsSilentWhileTheTimelineRunsOn) {
  std::vector<float> x;
  std::uint64_t muted_at = 0, unmuted_at = 0;
  {
    auto sink = open_disk_device();
    ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    // One unbroken sound of 165 + 165 + 99 + 99 driver ticks. The second
    // tone is queued at once; each later call waits until the tone two
    // before it is about done, so the second plays while muted.
    engine.tone(440, 5);
    engine.tone(440, 5);
    engine.tone(440, 3);
    signal_mute_sound();
    muted_at = engine.now();
    engine.tone(440, 3);
    signal_unmute_sound();
    unmuted_at = engine.now();
    engine.drain();
    sleep_ms(100);  // let the last of it be heard: the close drops what is not
    engine.tone_close();
    x = read_f32(path_);
  }
  ASSERT_GE(unmuted_at - muted_at, 150u) << "the second tone's time passed while muted";
  const std::vector<SoundRun> runs = sound_runs(x);
  ASSERT_EQ(runs.size(), 2u) << "heard, muted, heard again";
  const double start = runs[0].start;
  auto at_tick = [&](std::uint64_t t) { return start + double(t) * kSamplesPerTick; };

  // Muting went on in time: the sound heard at the switch is at most the
  // unheard bound behind the main flow, and the callback's next buffer is
  // silent.
  const std::vector<Stretch> silent = zero_stretches(x, start, runs[1].end, 8);
  ASSERT_EQ(silent.size(), 1u) << "one muted stretch and no silence inside the sound";
  EXPECT_GE(double(silent[0].from), at_tick(muted_at) - kUnheardSamples);
  EXPECT_LE(double(silent[0].from), at_tick(muted_at) + kBufferSamples);
  EXPECT_GE(double(silent[0].to), at_tick(unmuted_at) - kUnheardSamples);
  EXPECT_LE(double(silent[0].to), at_tick(unmuted_at) + kBufferSamples);
  // The timeline did not stop for the mute: the sound after it ends where
  // 528 ticks from the start end, to the sample.
  EXPECT_NEAR(runs[1].end - start, 528 * kSamplesPerTick, 1.0);
  std::printf("muted %.1f ms, unmuted %.1f ms from the main flow; end off by %.2f samples\n",
              (double(silent[0].from) - at_tick(muted_at)) * 1e3 / kRate,
              (double(silent[0].to) - at_tick(unmuted_at)) * 1e3 / kRate,
              runs[1].end - start - 528 * kSamplesPerTick);
}

// A pause in real time with the driver idle, then a second tone. Nothing
// from the pause is queued ahead of it, so it starts as soon as it is
// played, as the first one did.
enum class Pause { KeyWait, IdleTicks };

struct IdleCase {
  const char* what;
  Pause pause;
  int pause_ms;
};

class IdlePacingTest : public SdlDiskSinkTest, public ::testing::WithParamInterface<IdleCase> {};

TEST_P(IdlePacingTest, TheNextToneStartsAtOnceAndWhole) {
  const IdleCase& c = GetParam();
  std::vector<float> x;
  std::int64_t first_played_ns = 0, second_played_ns = 0;
  {
    auto sink = open_disk_device();
    ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    sleep_ms(30);  // the device's start is behind it for both tones
    first_played_ns = monotonic_ns();
    engine.tone(2000, 3);  // 99 driver ticks, 170 ms
    engine.drain();
    const std::int64_t resume_ns = monotonic_ns() + c.pause_ms * kNsPerMs;
    if (c.pause == Pause::KeyWait) {
      sleep_until_ns(resume_ns);  // a key wait blocks while no sound plays
    } else {
      while (monotonic_ns() < resume_ns) engine.step();  // idle ticks, paced by the sink
    }
    second_played_ns = monotonic_ns();
    engine.tone(1000, 3);
    engine.drain();
    sleep_ms(100);  // let it be heard whole: the close drops what is not
    engine.tone_close();
    x = read_f32(path_);
  }
  const std::vector<SoundRun> runs = sound_runs(x);
  ASSERT_EQ(runs.size(), 2u);
  const double tone_samples = 99 * kSamplesPerTick;
  EXPECT_NEAR(runs[0].end - runs[0].start, tone_samples, 1.0);
  EXPECT_NEAR(runs[1].end - runs[1].start, tone_samples, 1.0) << "the second tone is heard whole";
  // The real pause: from where the first tone ended, had it started the
  // moment it was played, to the moment the second was played. Each start
  // waits for the device's next buffer, so the gap heard is longer than the
  // pause by one buffer at most (queued silence would add more). It may be
  // shorter by that buffer, and on a loaded machine by more: SDL's disk
  // driver sleeps 10 ms after each buffer, so its clock falls behind the
  // wall clock (by 20 ms over this run with every core busy).
  const double pause_samples =
      double(second_played_ns - first_played_ns) * kRate / 1e9 - tone_samples;
  const double gap_samples = runs[1].start - runs[0].end;
  const std::string figures = "gap " + std::to_string(gap_samples / kRate * 1e3) + " ms, pause " +
                              std::to_string(pause_samples / kRate * 1e3) + " ms";
  EXPECT_LE(gap_samples, pause_samples + kBufferSamples + kRate * 5 / 1000.0) << figures;
  EXPECT_GE(gap_samples, pause_samples - kBufferSamples - kRate * 20 / 1000.0) << figures;
  std::printf("%s: pause %.1f ms, gap heard %.1f ms\n", c.what, pause_samples / kRate * 1e3,
              gap_samples / kRate * 1e3);
}

// The short pause starts while the end of the first tone is still unheard
// (up to 30 ms of it when the engine's drain returns): the idle ticks keep
// their length and no more.
INSTANTIATE_TEST_SUITE_P(Pauses, IdlePacingTest,
                         ::testing::Values(IdleCase{"key wait", Pause::KeyWait, 300},
                                           IdleCase{"idle ticks", Pause::IdleTicks, 300},
                                           IdleCase{"short idle ticks", Pause::IdleTicks, 34}),
                         [](const auto& info) {
                           return std::string(info.param.pause == Pause::KeyWait ? "KeyWait"
                                                                                 : "IdleTicks") +
                                  std::to_string(info.param.pause_ms) + "ms";
                         });

}  // namespace
}  // namespace zb
