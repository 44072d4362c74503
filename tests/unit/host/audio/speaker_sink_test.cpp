// The tone device: which frequency each divisor is told as (checked
// against the kernel's own arithmetic for every divisor the program
// makes), where a device is looked for and what is said when none can be
// written, and the sink behind the real tone engine writing into a FIFO
// that the test reads: one event for every change the driver makes, the
// silence the handlers write, and a device that goes away.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "host/audio/sound_path.h"
#include "host/audio/speaker_line.h"
#include "host/audio/speaker_sink.h"
#include "tone/engine.h"

namespace zb {
namespace {

// What pcspkr does with a tone event's value, and KIOCSOUND with its
// argument before it sends one (drivers/input/misc/pcspkr.c,
// drivers/tty/vt/vt_ioctl.c).
int kernel_divisor_of_hz(int hz) { return 1193182 / hz; }
int kernel_hz_of_console_argument(int arg) { return 1193182 / arg; }

TEST(SpeakerToneHz, FrequenciesTold) {
  struct Row {
    int divisor;
    int hz;
  };
  const Row rows[] = {
      {0, 0},        // silence
      {2711, 440},   // tone(440, ...)
      {1193, 1000},  // tone(1000, ...)
      {37, 32248},   // the highest pitch the device plays
      {36, 0},       // tone(32767, ...): 33144 Hz, above what it plays
      {32248, 37},   // tone(37, ...): the lowest the program makes
      {20000, 60},   // 59.66 Hz: no whole frequency gives 20000 back
      {56818, 21},   // the lowest the device plays
      {58203, 21},   // 20.5003 Hz: the nearest is 21
      {58205, 0},    // 20.4996 Hz: the nearest is 20, below it
      {65535, 0},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(speaker_tone_hz(static_cast<std::uint16_t>(r.divisor)), r.hz) << r.divisor;
  }
}

// For every divisor `tone` can make (frequencies 37..32767): where some
// whole frequency makes the kernel play this very divisor, the one told
// does, and it is the highest such (the nearest to the divisor's own);
// where none does, the told one is the nearest whole frequency. The
// console's argument comes back as the same frequency.
TEST(SpeakerToneHz, EveryDivisorOfTheProgramAsTheKernelTakesIt) {
  int exact = 0;
  for (int d = 36; d <= 32248; ++d) {
    const int hz = speaker_tone_hz(static_cast<std::uint16_t>(d));
    const double wanted = 1193180.0 / d;
    if (wanted > kHighestToneHz + 0.5) {
      EXPECT_EQ(hz, 0) << d;
      continue;
    }
    ASSERT_GE(hz, kLowestToneHz) << d;
    bool any_exact = false;
    for (int h = static_cast<int>(wanted) - 1; h <= static_cast<int>(wanted) + 2; ++h) {
      if (kernel_divisor_of_hz(h) == d) any_exact = true;
    }
    if (any_exact) {
      ++exact;
      EXPECT_EQ(kernel_divisor_of_hz(hz), d) << d;
      EXPECT_NE(kernel_divisor_of_hz(hz + 1), d) << d;
    } else {
      EXPECT_LE(std::abs(hz - wanted), 0.5) << d;
    }
    EXPECT_EQ(kernel_hz_of_console_argument(console_tone_argument(hz)), hz) << d;
  }
  EXPECT_GT(exact, 1000) << "all high pitches come out exact";
}

// A folder of its own for each test.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/zb-speaker-XXXXXX";
    ASSERT_NE(::mkdtemp(name), nullptr);
    dir_ = name;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  std::string path(const std::string& name) const { return dir_ + "/" + name; }
  void make_fifo(const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }
  void write_file(const std::string& p, const std::string& text) {
    std::system(("mkdir -p \"$(dirname '" + p + "')\"").c_str());
    std::ofstream(p) << text;
  }
  std::string dir_;
};

// A FIFO as the device: its read end, opened first (a FIFO without a reader
// is not opened for writing), and the events read back.
class FifoDevice {
 public:
  explicit FifoDevice(std::string path) : path_(std::move(path)) {
    fd_ = ::open(path_.c_str(), O_RDONLY | O_NONBLOCK);
    EXPECT_GE(fd_, 0);
  }
  ~FifoDevice() { close_reader(); }
  void close_reader() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }
  // The frequencies written so far; every record must be an EV_SND/SND_TONE
  // event.
  std::vector<int> values() {
    input_event e{};
    while (::read(fd_, &e, sizeof e) == static_cast<ssize_t>(sizeof e)) {
      EXPECT_EQ(e.type, EV_SND);
      EXPECT_EQ(e.code, SND_TONE);
      got_.push_back(e.value);
    }
    return got_;
  }

 private:
  std::string path_;
  int fd_ = -1;
  std::vector<int> got_;
};

class FindSpeaker : public TempDir {
 protected:
  SpeakerPlaces places() {
    SpeakerPlaces p;
    p.input_dir = path("input");
    p.input_sysfs = path("sysfs");
    p.terminal = path("no-terminal");
    std::system(("mkdir -p '" + p.input_dir + "'").c_str());
    return p;
  }
};

TEST_F(FindSpeaker, NothingThatPlaysTonesIsNoSpeakerAndNothingToSay) {
  SpeakerPlaces p = places();
  // An event file that is no input device, and a pseudo-terminal as the
  // terminal: neither is a speaker.
  write_file(p.input_dir + "/event0", "");
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  p.terminal = name;
  const FoundSpeaker f = find_speaker(p);
  ::close(master);
  ::close(slave);
  EXPECT_EQ(f.fd, -1);
  EXPECT_FALSE(f.refused);
  EXPECT_EQ(f.why, "no input device plays tones, and the terminal is not a Linux console");
}

// Whether a writer has opened the FIFO since its reader did: Linux reports
// POLLHUP to a reader only once a writer has come and gone.
bool writer_came(int reader) {
  pollfd p{reader, POLLIN, 0};
  return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
}

TEST_F(FindSpeaker, OnlyWhatSysfsSaysPlaysTonesIsOpened) {
  SpeakerPlaces p = places();
  // A keyboard and a touchpad by sysfs (no tones, or no sound at all),
  // both FIFOs with a reader that would see any writer: never opened.
  // event2 is no input device though sysfs says it plays tones: opened to
  // be looked at, refused without a word.
  for (const char* name : {"event0", "event1", "event2"}) make_fifo(p.input_dir + "/" + name);
  write_file(p.input_sysfs + "/event0/device/capabilities/snd", "0\n");
  write_file(p.input_sysfs + "/event1/device/capabilities/key", "ffff\n");
  write_file(p.input_sysfs + "/event2/device/capabilities/snd", "6\n");
  const int keyboard = ::open((p.input_dir + "/event0").c_str(), O_RDONLY | O_NONBLOCK);
  const int touchpad = ::open((p.input_dir + "/event1").c_str(), O_RDONLY | O_NONBLOCK);
  const int other = ::open((p.input_dir + "/event2").c_str(), O_RDONLY | O_NONBLOCK);
  const FoundSpeaker f = find_speaker(p);
  EXPECT_EQ(f.fd, -1);
  EXPECT_FALSE(f.refused);
  EXPECT_FALSE(writer_came(keyboard)) << "the keyboard was opened";
  EXPECT_FALSE(writer_came(touchpad)) << "the touchpad was opened";
  EXPECT_FALSE(writer_came(other)) << "a FIFO found by looking is no speaker";
  ::close(keyboard);
  ::close(touchpad);
  ::close(other);
}

TEST_F(FindSpeaker, ATonesDeviceThatCannotBeOpenedIsSaid) {
  SpeakerPlaces p = places();
  // event3 plays tones by its capabilities (as sysfs tells for any user)
  // but does not open (an input device's node with no device behind it);
  // event4 does not say it plays tones, so it is not even tried.
  const std::string node = p.input_dir + "/event3";
  if (::mknod(node.c_str(), S_IFCHR | 0600, makedev(13, 250)) != 0) {
    GTEST_SKIP() << "no device node can be made here: " << std::strerror(errno);
  }
  make_fifo(p.input_dir + "/event4");
  write_file(p.input_sysfs + "/event3/device/capabilities/snd", "6\n");
  write_file(p.input_sysfs + "/event4/device/capabilities/snd", "0\n");
  const FoundSpeaker f = find_speaker(p);
  EXPECT_EQ(f.fd, -1);
  EXPECT_TRUE(f.refused);
  EXPECT_EQ(f.why, node + ": No such device or address");
}

TEST_F(FindSpeaker, ANamedPathIsTheOnlyPlaceLookedAt) {
  SpeakerPlaces p = places();
  struct Row {
    const char* what;
    std::string named;
    std::string why;
  };
  make_fifo(path("no-reader"));
  write_file(path("notes"), "line\n");
  const Row rows[] = {
      {"missing", path("missing"), path("missing") + ": No such file or directory"},
      {"a FIFO nobody reads", path("no-reader"),
       path("no-reader") + ": no program reads this FIFO"},
      {"a regular file", path("notes"), path("notes") + ": a regular file, not a tone device"},
      {"/dev/null", "/dev/null", "/dev/null: not a tone device"},
      {"a folder", dir_, dir_ + ": Is a directory"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    p.named = r.named;
    const FoundSpeaker f = find_speaker(p);
    EXPECT_EQ(f.fd, -1);
    EXPECT_TRUE(f.refused) << "named by the user: always said";
    EXPECT_EQ(f.why, r.why);
  }
  std::ifstream notes(path("notes"));
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(notes), {}), "line\n") << "untouched";
  // A terminal that is no virtual console would show the events as garbage.
  int master = -1, slave = -1;
  char name[64];
  ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
  ::fcntl(master, F_SETFL, O_NONBLOCK);
  p.named = name;
  const FoundSpeaker f = find_speaker(p);
  char got[64];
  EXPECT_EQ(::read(master, got, sizeof got), -1) << "nothing written to the terminal";
  ::close(master);
  ::close(slave);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(f.why, std::string(name) + ": plays no tones");
}

// Write access refused is said with how to get it: a FIFO with its reader
// that this user may not write (as root, nothing is refused for want of
// permission; the audio tests run that case as another user).
TEST_F(FindSpeaker, APermissionRefusedSaysHowToGetIt) {
  const std::string locked = path("locked");
  make_fifo(locked);
  FifoDevice reader(locked);
  ::chmod(locked.c_str(), 0);
  const int fd = ::open(locked.c_str(), O_WRONLY | O_NONBLOCK);
  if (fd >= 0) {
    ::close(fd);
    GTEST_SKIP() << "this user may write any file";
  }
  SpeakerPlaces p = places();
  p.named = locked;
  const FoundSpeaker f = find_speaker(p);
  EXPECT_EQ(f.fd, -1);
  EXPECT_EQ(f.why, locked +
                       ": Permission denied; write access comes with the input group or a udev "
                       "rule, see zingbat(1)");
}

TEST_F(FindSpeaker, ANamedFifoWithItsReaderTakesTheEventsAndStartsSilent) {
  SpeakerPlaces p = places();
  p.named = path("speaker");
  make_fifo(p.named);
  FifoDevice device(p.named);
  FoundSpeaker f = find_speaker(p);
  ASSERT_GE(f.fd, 0) << f.why;
  EXPECT_EQ(f.kind, SpeakerKind::Events);
  EXPECT_EQ(f.path, p.named);
  EXPECT_EQ(device.values(), std::vector<int>{0}) << "told silence: it can be written";
  ::close(f.fd);
}

// The sink behind the real engine: every take and every stop of the trace
// is one event, in order, with the frequency of its divisor.
class SpeakerSinkTest : public TempDir {
 protected:
  std::unique_ptr<SpeakerDeviceSink> open_sink(FifoDevice*& device) {
    SpeakerPlaces p;
    p.named = path("speaker");
    make_fifo(p.named);
    device_ = std::make_unique<FifoDevice>(p.named);
    device = device_.get();
    FoundSpeaker f = find_speaker(p);
    EXPECT_GE(f.fd, 0) << f.why;
    return std::make_unique<SpeakerDeviceSink>(std::move(f),
                                               [this](const std::string& l) { notices_ += l; });
  }
  std::unique_ptr<FifoDevice> device_;
  std::string notices_;
};

TEST_F(SpeakerSinkTest, EveryChangeOfTheDriverIsOneEvent) {
  FifoDevice* device = nullptr;
  auto sink = open_sink(device);
  StringTrace trace;
  ToneEngine engine(sink.get(), &trace);
  engine.reserve_queue();
  engine.tone(440, 0.1f);  // 3 ticks
  engine.tone(440, 0.1f);  // the same divisor again: taken, so told again
  engine.tone(0, 0.1f);    // silence
  engine.enqueue_gap(1);   // silence again
  engine.drain();          // then the stop
  engine.step();
  engine.tone(1000, 0.3f);  // cut off by the end
  engine.step();
  engine.step();
  engine.tone_close();
  EXPECT_EQ(trace.text(),
            "1 take tone 3 2711\n4 take tone 3 2711\n7 take tone 3 18\n10 take gap 1 18\n"
            "11 stop\n13 take tone 10 1193\n14 stop\n");
  EXPECT_EQ(device->values(), (std::vector<int>{0, 440, 440, 0, 0, 0, 1000, 0}));
  EXPECT_EQ(notices_, "");
}

TEST_F(SpeakerSinkTest, TheHandlersSilenceWhatIsHeldAndResumeWhatPlays) {
  FifoDevice* device = nullptr;
  auto sink = open_sink(device);
  ToneEngine engine(sink.get(), nullptr);
  engine.reserve_queue();
  engine.tone(440, 2.0f);
  engine.step();
  silence_speaker_from_signal();  // SIGTSTP
  resume_speaker_from_signal();   // SIGCONT
  silence_speaker_from_signal();  // SIGTERM
  engine.tone_close();
  silence_speaker_from_signal();  // too late: the device is closed
  EXPECT_EQ(device->values(), (std::vector<int>{0, 440, 0, 440, 0, 0}));
}

TEST_F(SpeakerSinkTest, ASinkNotClosedFallsSilentAsItGoes) {
  FifoDevice* device = nullptr;
  auto sink = open_sink(device);
  {
    ToneEngine engine(sink.get(), nullptr);
    engine.reserve_queue();
    engine.tone(1000, 2.0f);
    engine.step();
  }
  sink.reset();
  EXPECT_EQ(device->values(), (std::vector<int>{0, 1000, 0}));
}

TEST_F(SpeakerSinkTest, ADeviceThatGoesAwayIsSaidOnceAndTheRunGoesOn) {
  FifoDevice* device = nullptr;
  auto sink = open_sink(device);
  // SIGPIPE at its default: a write that raised it would end the test.
  struct sigaction by_default {
  }, before{};
  by_default.sa_handler = SIG_DFL;
  ::sigaction(SIGPIPE, &by_default, &before);
  ToneEngine engine(sink.get(), nullptr);
  engine.reserve_queue();
  engine.tone(440, 0.1f);
  engine.step();
  device->close_reader();  // the device is gone: writes fail
  engine.tone(880, 0.1f);
  engine.tone(660, 0.1f);
  engine.drain();
  engine.tone_close();
  sigset_t pending;
  ::sigpending(&pending);
  EXPECT_FALSE(sigismember(&pending, SIGPIPE)) << "the write's own SIGPIPE taken away";
  ::sigaction(SIGPIPE, &before, nullptr);
  EXPECT_EQ(notices_, sound_path::lost_notice(path("speaker") + ": Broken pipe",
                                              sound_path::kSpeakerGoneTodo));
}

}  // namespace
}  // namespace zb
