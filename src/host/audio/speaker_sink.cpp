#include "host/audio/speaker_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <linux/major.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "host/audio/unheard_sound.h"
#include "host/signal_bridge.h"

namespace zb {

namespace {

std::string why_of(const std::string& path, int error) {
  std::string why = path + ": " + std::strerror(error);
  if (error == EACCES || error == EPERM) {
    why += "; write access comes with the input group or a udev rule, see zingbat(1)";
  }
  return why;
}

bool is_linux_console(int fd) {
  char type = 0;
  return ::ioctl(fd, KDGKBTYPE, &type) == 0 && (type == KB_101 || type == KB_84);
}

// EVIOCGBIT(EV_SND): 1 when the device plays tones, 0 when it answers
// without, -1 when it is no input device.
int plays_tones(int fd) {
  unsigned char bits[(SND_MAX + 8) / 8] = {};
  if (::ioctl(fd, EVIOCGBIT(EV_SND, sizeof bits), bits) < 0) return -1;
  return (bits[SND_TONE / 8] >> (SND_TONE % 8)) & 1;
}

// What sysfs says of an event device, to anyone and without opening it:
// whether it plays tones (its "snd" capability bits, in hexadecimal words).
bool sysfs_says_tones(const std::string& sysfs, const std::string& event_name) {
  std::ifstream in(sysfs + "/" + event_name + "/device/capabilities/snd");
  std::string word, last;
  while (in >> word) last = word;
  if (last.empty()) return false;
  char* end = nullptr;
  const unsigned long bits = std::strtoul(last.c_str(), &end, 16);
  return end != last.c_str() && ((bits >> SND_TONE) & 1) != 0;
}

// Why a path is refused, after "PATH: ".
constexpr const char* kWhyPlaysNoTones = "plays no tones";
constexpr const char* kWhyRegularFile = "a regular file, not a tone device";
constexpr const char* kWhyNotToneDevice = "not a tone device";
constexpr const char* kWhyNoReader = "no program reads this FIFO";
constexpr const char* kWhyChanged = "it changed while it was opened";

// What a path names, from fstat of a descriptor that opened nothing
// (O_PATH): no device's open hook runs for a node the speaker refuses, and
// no file is ever opened for writing.
enum class Node {
  Fifo,         // a program reading the events (the tests)
  InputDevice,  // evdev: tones if EVIOCGBIT says so
  Terminal,     // a virtual console, /dev/tty, a pseudo-terminal
  Folder,
  RegularFile,
  Other,  // anything else a write could change or trigger
};

Node node_of(const struct stat& st) {
  if (S_ISFIFO(st.st_mode)) return Node::Fifo;
  if (S_ISDIR(st.st_mode)) return Node::Folder;
  if (S_ISREG(st.st_mode)) return Node::RegularFile;
  if (!S_ISCHR(st.st_mode)) return Node::Other;
  const unsigned maj = major(st.st_rdev);
  const unsigned min = minor(st.st_rdev);
  if (maj == INPUT_MAJOR) return Node::InputDevice;
  // tty0..tty63 (the virtual consoles; serial lines share the major above
  // them, and opening one raises its modem lines), /dev/tty, /dev/console,
  // and the pseudo-terminals' slaves.
  const bool console = maj == TTY_MAJOR && min < 64;
  const bool aux = maj == TTYAUX_MAJOR && min <= 1;
  const bool pty =
      maj >= UNIX98_PTY_SLAVE_MAJOR && maj < UNIX98_PTY_SLAVE_MAJOR + UNIX98_PTY_MAJOR_COUNT;
  return console || aux || pty ? Node::Terminal : Node::Other;
}

struct Attempt {
  int fd = -1;
  SpeakerKind kind = SpeakerKind::Events;
  int error = 0;              // the open or the first write failed
  const char* why = nullptr;  // refused for what it is
  bool tone_device = false;   // known to play tones (a console, or SND_TONE)
};

bool same_node(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_rdev == b.st_rdev;
}

// Opens `path` for writing and tells it silence, the proof that it can be
// written. What it is comes first, from a descriptor that opens nothing;
// only a FIFO (when the user names it), an input device or a terminal is
// opened, never created or truncated, and the opened descriptor must be
// the node that was looked at. Non-blocking: a FIFO with no reader fails
// at once, and a write never blocks (a device takes an event at once or
// fails).
Attempt try_speaker(const std::string& path, bool named) {
  Attempt a;
  struct stat looked {};
  const int probe = ::open(path.c_str(), O_PATH | O_CLOEXEC);
  if (probe < 0 || ::fstat(probe, &looked) != 0) {
    a.error = errno;
    if (probe >= 0) ::close(probe);
    return a;
  }
  ::close(probe);
  const Node node = node_of(looked);
  switch (node) {
    case Node::Folder: a.error = EISDIR; return a;
    case Node::RegularFile: a.why = kWhyRegularFile; return a;
    case Node::Other: a.why = kWhyNotToneDevice; return a;
    case Node::Fifo:
      // One found by looking must be a tone device.
      if (!named) {
        a.why = kWhyNotToneDevice;
        return a;
      }
      break;
    case Node::InputDevice:
    case Node::Terminal: break;
  }
  a.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (a.fd < 0) {
    a.error = errno;
    if (node == Node::Fifo && a.error == ENXIO) a.why = kWhyNoReader;
    return a;
  }
  struct stat opened {};
  auto refuse = [&a](const char* why) {
    a.why = why;
    ::close(a.fd);
    a.fd = -1;
    return a;
  };
  if (::fstat(a.fd, &opened) != 0 || !same_node(looked, opened)) return refuse(kWhyChanged);
  if (node == Node::Terminal) {
    // Any other terminal would only show the events as garbage.
    if (!is_linux_console(a.fd)) return refuse(kWhyPlaysNoTones);
    a.kind = SpeakerKind::Console;
    a.tone_device = true;
  } else if (node == Node::InputDevice) {
    if (plays_tones(a.fd) != 1) return refuse(kWhyPlaysNoTones);
    a.tone_device = true;
  }
  if (const int e = tell_speaker(a.fd, a.kind, 0); e != 0) {
    a.error = e;
    ::close(a.fd);
    a.fd = -1;
  }
  return a;
}

std::string why_of(const std::string& path, const Attempt& a) {
  return a.why ? path + ": " + a.why : why_of(path, a.error);
}

FoundSpeaker found(Attempt a, std::string path) {
  FoundSpeaker f;
  f.fd = a.fd;
  f.kind = a.kind;
  f.path = std::move(path);
  return f;
}

// event<N> names in `dir`, by N.
std::vector<std::pair<long, std::string>> event_devices(const std::string& dir) {
  std::vector<std::pair<long, std::string>> out;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return out;
  while (const dirent* e = ::readdir(d)) {
    const char* name = e->d_name;
    if (std::strncmp(name, "event", 5) != 0 || name[5] < '0' || name[5] > '9') continue;
    char* end = nullptr;
    const long n = std::strtol(name + 5, &end, 10);
    if (*end == '\0') out.emplace_back(n, name);
  }
  ::closedir(d);
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

SpeakerPlaces SpeakerPlaces::from_environment() {
  SpeakerPlaces p;
  if (const char* named = std::getenv("ZINGBAT_SPEAKER")) p.named = named;
  return p;
}

FoundSpeaker find_speaker(const SpeakerPlaces& places) {
  if (!places.named.empty()) {
    const Attempt a = try_speaker(places.named, true);
    if (a.fd >= 0) return found(a, places.named);
    FoundSpeaker none;
    none.why = why_of(places.named, a);
    none.refused = true;  // asked for by name
    return none;
  }
  FoundSpeaker none;
  none.why = "no input device plays tones, and the terminal is not a Linux console";
  // A tone device that is there but refused is said, unless another one
  // plays.
  auto refused = [&none](const std::string& path, const Attempt& a) {
    if (none.refused) return;
    none.why = why_of(path, a);
    none.refused = true;
  };
  for (const auto& numbered : event_devices(places.input_dir)) {
    const std::string& name = numbered.second;
    // Only what sysfs says plays tones is opened: opening a keyboard or a
    // touchpad runs its driver's open hook, for nothing.
    if (!sysfs_says_tones(places.input_sysfs, name)) continue;
    const std::string path = places.input_dir + "/" + name;
    const Attempt a = try_speaker(path, false);
    if (a.fd >= 0) return found(a, path);
    if (a.error != 0) refused(path, a);
  }
  // The controlling terminal, if it is a virtual console; a pseudo-
  // terminal (or none at all) is no speaker.
  const Attempt a = try_speaker(places.terminal, false);
  if (a.fd >= 0) return found(a, places.terminal);
  if (a.error != 0 && a.tone_device) refused(places.terminal, a);
  return none;
}

SpeakerDeviceSink::SpeakerDeviceSink(FoundSpeaker device, NoticeFn notice)
    : fd_(device.fd),
      kind_(device.kind),
      path_(std::move(device.path)),
      notice_(std::move(notice)),
      continues_(continue_count()) {
  clock_.set_position_ns(monotonic_ns());
  hold_speaker_for_signals(fd_, kind_);
}

SpeakerDeviceSink::~SpeakerDeviceSink() {
  // Not closed (an exception on its way out): silent at once.
  if (fd_ < 0) return;
  if (told_ != 0) {
    speaker_about_to_play(0);
    (void)tell_speaker(fd_, kind_, 0);
  }
  let_go();
}

void SpeakerDeviceSink::restart_if_behind(std::int64_t allowed_ns) {
  const std::int64_t now = monotonic_ns();
  const unsigned continues = continue_count();
  // A stopped program's time is not made up, nor an idle timeline's.
  if (continues != continues_ || clock_.position_ns() < now - allowed_ns) {
    continues_ = continues;
    clock_.set_position_ns(now);
  }
}

void SpeakerDeviceSink::speaker_sets(std::uint16_t divisor, bool stops) {
  // A tone that starts from idle starts now, not at a tick already past.
  if (idle_) restart_if_behind(0);
  idle_ = false;
  const std::int32_t hz = speaker_tone_hz(divisor);
  pending_ = true;
  pending_value_ = kind_ == SpeakerKind::Console ? console_tone_argument(hz) : hz;
  stopped_at_tick_ = stops;
}

void SpeakerDeviceSink::speaker_tick(std::uint16_t divisor) {
  // A lost device's sounding ticks go unheard, as the silent sink's do.
  if (lost_ && divisor != 0) unheard_sound().tick_unheard();
  restart_if_behind(idle_ ? 0 : kCatchUpNs);
  if (pending_) {
    pending_ = false;
    tell_at_position(pending_value_);
  }
  if (idle_) {
    clock_.advance(sound_path::kIdleMaxAheadNs, 0);
  } else {
    clock_.advance(sound_path::kPlayMaxAheadNs, sound_path::kPlayMinAheadNs);
  }
}

void SpeakerDeviceSink::speaker_idle() {
  // The queue ran dry at a tick: written with it. Otherwise stopped
  // between ticks (a zero-length tone, the end): silent from here.
  if (!stopped_at_tick_) tell_at_position(0);
  stopped_at_tick_ = false;
  idle_ = true;
}

void SpeakerDeviceSink::sound_starts() {
  if (lost_) ring_terminal_bell();
}

void SpeakerDeviceSink::close() {
  if (fd_ < 0) return;
  if (told_ != 0) tell_at_position(0);
  if (fd_ >= 0) let_go();
}

void SpeakerDeviceSink::tell_at_position(std::int32_t value) {
  if (fd_ < 0) return;
  sleep_until_ns(clock_.position_ns());
  speaker_about_to_play(value);
  int error;
  while ((error = tell_speaker(fd_, kind_, value)) == EAGAIN) {
    // Only a FIFO is ever full: wait for its reader, for a while.
    pollfd p{fd_, POLLOUT, 0};
    const int ready = ::poll(&p, 1, kStuckWriteMs);
    if (ready == 0) {
      lose("it takes nothing");
      return;
    }
    if (ready < 0 && errno != EINTR) break;
  }
  if (error != 0) {
    lose(std::strerror(error));
    return;
  }
  told_ = value;
}

void SpeakerDeviceSink::lose(const std::string& why) {
  let_go();
  lost_ = true;
  told_ = 0;
  if (notice_) {
    notice_(sound_path::lost_notice(path_ + ": " + why, sound_path::kSpeakerGoneTodo));
  }
}

void SpeakerDeviceSink::let_go() {
  // Taken from the handlers before it is closed: a handler never writes to
  // a descriptor that may be another file's by then.
  release_speaker_for_signals();
  ::close(fd_);
  fd_ = -1;
}

}  // namespace zb
