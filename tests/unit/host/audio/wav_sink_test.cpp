// The WAV sink behind the real tone engine: files read back with
// libsndfile, tone lengths to the sample and pitches from zero crossings.
#include "host/audio/wav_sink.h"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measures/sound_measures.h"
#include "tone/engine.h"
#include "tone/synth.h"

namespace zb {
namespace {

constexpr double kTimerHz = 1193180.0;

struct Wav {
  int rate = 0;
  int channels = 0;
  int format = 0;
  std::vector<short> samples;
};

Wav read_wav(const std::string& path) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
  Wav w;
  if (!f) return w;
  w.rate = info.samplerate;
  w.channels = info.channels;
  w.format = info.format;
  w.samples.resize(static_cast<std::size_t>(info.frames));
  sf_read_short(f, w.samples.data(), info.frames);
  sf_close(f);
  return w;
}

class WavSinkTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char dir[] = "/tmp/zb_wav_XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    dir_ = dir;
    path_ = dir_ + "/out.wav";
  }
  void TearDown() override {
    unlink(path_.c_str());
    rmdir(dir_.c_str());
  }
  std::string dir_, path_;
};

// The first sample at or after tick boundary `tick` (ticks counted from 0).
std::size_t sample_at_tick(std::uint64_t tick, int rate) {
  return static_cast<std::size_t>(std::ceil(tick * 2048.0 * rate / kTimerHz));
}

// The frequency from upward zero crossings within [from, to).
double pitch_hz(const std::vector<short>& x, std::size_t from, std::size_t to, int rate) {
  double first = -1, last = -1;
  int n = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = double(i - 1) + double(x[i - 1]) / double(x[i - 1] - x[i]);
      if (first < 0) first = at;
      last = at;
      ++n;
    }
  }
  return n > 1 ? (n - 1) * rate / (last - first) : 0.0;
}

TEST_F(WavSinkTest, TonesKeepTheirLengthsToTheSampleAndTheirPitches) {
  for (int rate : {48000, 44100}) {
    std::string error;
    std::unique_ptr<SpeakerSink> sink = make_wav_sink(path_, rate, error);
    ASSERT_TRUE(sink) << error;
    ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    // (frequency, clock ticks) and the driver ticks each gives.
    struct Step {
      std::int16_t hz;
      float duration;
      std::uint64_t ticks;
    };
    const Step steps[] = {{0, 1, 33}, {440, 10, 330}, {1000, 4, 132}, {0, 2, 66}, {7400, 3, 99}};
    for (const Step& s : steps) engine.tone(s.hz, s.duration);
    engine.drain();
    const std::uint64_t stepped = engine.now();
    engine.tone_close();

    const Wav w = read_wav(path_);
    EXPECT_EQ(w.rate, rate);
    EXPECT_EQ(w.channels, 1);
    EXPECT_EQ(w.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);  // plain PCM WAV below 4 GiB
    // The file ends where the last tick stepped ends: the driver's
    // stopping tick after 660 ticks of sound.
    EXPECT_EQ(stepped, 661u);
    ASSERT_EQ(w.samples.size(), sample_at_tick(stepped, rate));

    std::uint64_t tick = 0;
    for (const Step& s : steps) {
      const std::size_t from = sample_at_tick(tick, rate),
                        to = sample_at_tick(tick + s.ticks, rate);
      if (s.hz == 0) {
        // Silent to the sample, apart from the band-limited edges' ringing
        // either side (16 samples), which never reaches a quarter of full scale
        // outside the tone.
        for (std::size_t i = from + 1; i + 1 < to; ++i) {
          ASSERT_LT(std::abs(w.samples[i]), 8192) << rate << " Hz, sample " << i;
        }
        if (from > 0) {
          EXPECT_GT(std::abs(w.samples[from - 1]), 8192) << "the tone before ends at " << from;
        }
        if (to < w.samples.size()) {
          EXPECT_GT(std::abs(w.samples[to]), 8192) << "the next starts at " << to;
        }
      } else {
        const double want = kTimerHz / std::floor(kTimerHz / s.hz);
        EXPECT_NEAR(pitch_hz(w.samples, from + 40, to - 40, rate), want, want * 1e-4) << s.hz;
      }
      tick += s.ticks;
    }
  }
}

TEST_F(WavSinkTest, TheHighestPitchesLeaveNothingAudibleBelow16kHzInTheFile) {
  // 19560 Hz is sound 11's highest mirror request and 32767 Hz (33144 Hz
  // sounding) the highest `tone` takes: their harmonics, and for the second
  // the fundamental too, lie above 24 kHz and must not fold back into the
  // band we hear. Read back from the 16-bit file, whose own noise floor is
  // near -100 dB of a full-scale square.
  for (std::int16_t hz : {19560, 32767}) {
    std::string error;
    std::unique_ptr<SpeakerSink> sink = make_wav_sink(path_, 48000, error);
    ASSERT_TRUE(sink) << error;
    ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    engine.tone(hz, 20);  // 660 driver ticks, 1.13 s
    engine.drain();
    engine.tone_close();
    const Wav w = read_wav(path_);
    ASSERT_GT(w.samples.size(), 4000u);
    // The steady part, away from the start and end edges' ringing.
    std::vector<float> steady;
    for (std::size_t i = 1000; i + 1000 < w.samples.size(); ++i) {
      steady.push_back(static_cast<float>(w.samples[i]) / 32768.0f);
    }
    const double db = 10 * std::log10(band_power(steady, 48000, 20, 16000) / 0.25 + 1e-300);
    EXPECT_LT(db, -80) << hz << " Hz";
  }
}

TEST_F(WavSinkTest, ARunCutShortEndsAtItsLastTick) {
  std::string error;
  std::unique_ptr<SpeakerSink> sink = make_wav_sink(path_, 48000, error);
  ASSERT_TRUE(sink) << error;
  ToneEngine engine(sink.get(), nullptr);
  engine.reserve_queue();
  engine.tone(440, 10);  // 330 driver ticks
  engine.tone(880, 10);  // queued at once: the driver has not ticked yet
  engine.tone(660, 10);  // returns once the first has one tick left
  const std::uint64_t stepped = engine.now();
  engine.tone_close();  // the rest is cut off
  const Wav w = read_wav(path_);
  EXPECT_EQ(stepped, 330u);
  ASSERT_EQ(w.samples.size(), sample_at_tick(stepped, 48000));
  // Sounding to the end: the cut is where the run ended.
  int loud = 0;
  for (std::size_t i = w.samples.size() - 20; i < w.samples.size(); ++i)
    loud += std::abs(w.samples[i]) > 8192;
  EXPECT_GT(loud, 15);
}

std::vector<char> file_bytes(const std::string& path) {
  std::vector<char> bytes;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char block[4096];
    for (std::size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) {
      bytes.insert(bytes.end(), block, block + n);
    }
    std::fclose(f);
  }
  return bytes;
}

// The sink writes its files itself; they are, byte for byte, the plain PCM
// WAV files libsndfile writes of the same samples, which were the files of
// every render before.
TEST_F(WavSinkTest, TheFileIsTheOneLibsndfileWritesOfTheSameSamples) {
  const std::string theirs = dir_ + "/theirs.wav";
  for (int rate : {8000, 48000, 384000}) {
    for (int tones : {0, 1, 3}) {
      std::string error;
      std::unique_ptr<SpeakerSink> sink = make_wav_sink(path_, rate, error);
      ASSERT_TRUE(sink) << error;
      ToneEngine engine(sink.get(), nullptr);
      engine.reserve_queue();
      for (int i = 0; i < tones; ++i) engine.tone(static_cast<std::int16_t>(300 + 700 * i), 9);
      engine.drain();
      engine.tone_close();
      const Wav ours = read_wav(path_);

      SF_INFO info{};
      info.samplerate = rate;
      info.channels = 1;
      info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
      SNDFILE* f = sf_open(theirs.c_str(), SFM_WRITE, &info);
      ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
      const auto n = static_cast<sf_count_t>(ours.samples.size());
      EXPECT_EQ(sf_write_short(f, ours.samples.data(), n), n);
      sf_close(f);
      EXPECT_EQ(ours.samples.empty(), tones == 0);
      EXPECT_EQ(file_bytes(path_), file_bytes(theirs)) << rate << " Hz, " << tones << " tones";
    }
  }
  unlink(theirs.c_str());
}

TEST_F(WavSinkTest, AFileThatCannotBeCreatedIsReported) {
  std::string error;
  EXPECT_EQ(make_wav_sink(dir_ + "/no/such/dir/out.wav", 48000, error), nullptr);
  EXPECT_NE(error.find("no/such/dir/out.wav"), std::string::npos) << error;
  EXPECT_EQ(make_wav_sink(path_, 0, error), nullptr);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zb
