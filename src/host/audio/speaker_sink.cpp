#include "host/audio/speaker_sink.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/input.h>
#include <linux/kd.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <utility>
#include <vector>

#include "host/signal_bridge.h"

namespace zb {

namespace {

std::string why_of(const std::string& path, int error) {
  // A FIFO that nobody reads refuses a non-blocking open with ENXIO, whose
  // text ("No such device or address") would send the user looking for a
  // missing file.
  struct stat st {};
  if (error == ENXIO && ::stat(path.c_str(), &st) == 0 && S_ISFIFO(st.st_mode))
    return path + ": no program reads this FIFO";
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

// What sysfs says of an event device that we may not open: whether it
// plays tones (its "snd" capability bits, in hexadecimal words).
bool sysfs_says_tones(const std::string& sysfs, const std::string& event_name) {
  std::ifstream in(sysfs + "/" + event_name + "/device/capabilities/snd");
  std::string word, last;
  while (in >> word) last = word;
  if (last.empty()) return false;
  char* end = nullptr;
  const unsigned long bits = std::strtoul(last.c_str(), &end, 16);
  return end != last.c_str() && ((bits >> SND_TONE) & 1) != 0;
}

struct Attempt {
  int fd = -1;
  SpeakerKind kind = SpeakerKind::Events;
  int error = 0;             // the open or the first write failed
  bool tone_device = false;  // known to play tones (a console, or SND_TONE)
  bool no_tones = false;     // an input device, or a terminal, that plays none
};

// Opens `path` for writing and tells it silence, the proof that it can be
// written. Non-blocking: a FIFO with no reader fails at once, and a write
// never blocks (a device takes an event at once or fails).
Attempt try_speaker(const std::string& path, bool named) {
  Attempt a;
  a.fd = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (a.fd < 0) {
    a.error = errno;
    return a;
  }
  if (is_linux_console(a.fd)) {
    a.kind = SpeakerKind::Console;
    a.tone_device = true;
  } else if (::isatty(a.fd)) {
    // Any other terminal would only show the events as garbage.
    a.no_tones = true;
    ::close(a.fd);
    a.fd = -1;
    return a;
  } else {
    const int tones = plays_tones(a.fd);
    a.tone_device = tones == 1;
    a.no_tones = tones == 0;
    // A path the user names may be anything that takes the events (a FIFO
    // that a program reads); one found by looking must be a tone device.
    if (tones == 0 || (tones < 0 && !named)) {
      ::close(a.fd);
      a.fd = -1;
      return a;
    }
  }
  if (const int e = tell_speaker(a.fd, a.kind, 0); e != 0) {
    a.error = e;
    ::close(a.fd);
    a.fd = -1;
  }
  return a;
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
    none.why = a.no_tones ? places.named + ": plays no tones" : why_of(places.named, a.error);
    none.refused = true;  // asked for by name
    return none;
  }
  FoundSpeaker none;
  none.why = "no input device plays tones, and the terminal is not a Linux console";
  // A tone device that is there but refused is said, unless another one
  // plays.
  auto refused = [&none](const std::string& path, int error) {
    if (none.refused) return;
    none.why = why_of(path, error);
    none.refused = true;
  };
  for (const auto& numbered : event_devices(places.input_dir)) {
    const std::string& name = numbered.second;
    const std::string path = places.input_dir + "/" + name;
    const Attempt a = try_speaker(path, false);
    if (a.fd >= 0) return found(a, path);
    if (a.error != 0 && (a.tone_device || sysfs_says_tones(places.input_sysfs, name))) {
      refused(path, a.error);
    }
  }
  // The controlling terminal, if it is a virtual console; a pseudo-
  // terminal (or none at all) is no speaker.
  const Attempt a = try_speaker(places.terminal, false);
  if (a.fd >= 0) return found(a, places.terminal);
  if (a.error != 0 && a.tone_device) refused(places.terminal, a.error);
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

void SpeakerDeviceSink::speaker_tick(std::uint16_t) {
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
