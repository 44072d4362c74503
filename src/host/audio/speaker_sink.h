// The real speaker: the kernel's tone generator, the same square wave of a
// whole number of timer periods that the PC's speaker played, driven by
// the driver's own changes instead of synthesized samples.
//
// Each change the driver makes (an entry taken, the queue run dry) becomes
// one write at the start of its tick on CLOCK_MONOTONIC: an EV_SND/SND_TONE
// event of the nearest frequency to an input device (the pcspkr driver, a
// sound codec's beep), or KIOCSOUND on a Linux virtual console. Between
// changes the timeline is paced as the silent sink paces it (sound_path's
// play and idle bounds).
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "host/audio/pace_clock.h"
#include "host/audio/real_time_sink.h"
#include "host/audio/sound_path.h"
#include "host/audio/speaker_line.h"

namespace zb {

// Where to look for a tone device.
struct SpeakerPlaces {
  std::string named;  // ZINGBAT_SPEAKER: only this one, when set
  std::string input_dir = "/dev/input";
  std::string input_sysfs = "/sys/class/input";  // the devices' capabilities, read first
  std::string terminal = "/dev/tty";             // the controlling terminal
  static SpeakerPlaces from_environment();
};

// A tone device that has taken its first write (silence), or why none did.
struct FoundSpeaker {
  int fd = -1;  // owned; -1: none
  SpeakerKind kind = SpeakerKind::Events;
  std::string path;
  // With no device: why, as a notice says it.
  std::string why;
  // A device that plays tones is there but could not be opened or written:
  // worth a notice even where the speaker was not asked for.
  bool refused = false;
};

// The named path when there is one: an input device with SND_TONE, a
// Linux virtual console (driven by KIOCSOUND) or a FIFO (which takes the
// events as they are); anything else is refused for what it is, looked at
// before it is opened and never written. Otherwise the first
// `input_dir`/event<N> that sysfs (`input_sysfs`) says plays tones and that
// opens for writing (no other node is opened), then the controlling
// terminal if it is a Linux virtual console.
FoundSpeaker find_speaker(const SpeakerPlaces& places);

class SpeakerDeviceSink final : public RealTimeSink {
 public:
  // While tones play, a main flow that woke up this late (a busy machine)
  // catches up, so the tones after keep their ticks and a long run does
  // not drift; later than this, or after a stop, the timeline starts again
  // from now.
  static constexpr std::int64_t kCatchUpNs = 250'000'000;
  // A FIFO reader that takes nothing for this long has gone.
  static constexpr int kStuckWriteMs = 1000;

  // Takes the device over; the signal handlers silence it from here on.
  SpeakerDeviceSink(FoundSpeaker device, NoticeFn notice);
  ~SpeakerDeviceSink() override;
  SpeakerDeviceSink(const SpeakerDeviceSink&) = delete;
  SpeakerDeviceSink& operator=(const SpeakerDeviceSink&) = delete;

  void speaker_sets(std::uint16_t divisor, bool stops) override;
  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override;
  void sound_starts() override;
  void close() override;

  const std::string& path() const { return path_; }

 private:
  void restart_if_behind(std::int64_t allowed_ns);
  // The device told `value` at the timeline's position.
  void tell_at_position(std::int32_t value);
  void lose(const std::string& why);
  void let_go();

  int fd_;
  SpeakerKind kind_;
  std::string path_;
  NoticeFn notice_;
  PaceClock clock_;
  unsigned continues_;
  bool idle_ = true;
  bool pending_ = false;  // a change to write at this tick
  std::int32_t pending_value_ = 0;
  bool stopped_at_tick_ = false;  // the stop's silence is written already
  std::int32_t told_ = 0;         // what the device plays
  bool lost_ = false;             // the device failed: silent, with the bell
};

}  // namespace zb
