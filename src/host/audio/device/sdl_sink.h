// The speaker through a real sound device (SDL2): the ticks are synthesised
// into a lock-free ring that the device's callback drains. The device's
// consumption is the master clock: the main flow blocks while more than a
// small bound of rendered sound is still unheard, so the tone engine's waits
// follow the tones as they are heard.
#pragma once
#include <semaphore.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "host/audio/device/sdl_reopener.h"
#include "host/audio/device/server_probe.h"
#include "host/audio/device_fallback.h"
#include "host/audio/liveness_watch.h"
#include "host/audio/pace_clock.h"
#include "host/audio/paced_silent_sink.h"
#include "host/audio/real_time_sink.h"
#include "host/audio/sample_ring.h"
#include "host/audio/sound_path.h"
#include "tone/synth.h"

namespace zb {

class SdlSink final : public RealTimeSink {
 public:
  // The sizes are sound_path's. The main flow sleeps while the ring holds
  // more than kRingLowMs, 30 ms (three 10 ms device buffers, or one larger
  // buffer), and is woken by each buffer the device takes: woken late by up
  // to 30 ms (a loaded machine), it still refills the ring before the
  // device finds it short. Unheard sound so stays between that and one
  // buffer more in the ring, plus what the device or the server holds.
  //
  // SDL's sound-server driver asks the server to hold just the one device
  // buffer, so a device thread late by 10 ms is heard as a hole. libpulse
  // takes a larger target from its environment; kSdlServerBufferMs is
  // asked for there, unless the user has set one. PipeWire's graph asks
  // SDL's pipewire driver for one device buffer a cycle and holds little
  // more, so there the device buffer itself is made this large
  // (PIPEWIRE_LATENCY, when the user set it, chooses instead).

  // At the end, an attempt to reopen that is under way is waited for this
  // long; one still inside SDL then is left to the process's exit.
  static constexpr int kEndWaitMs = 250;
  // At the end, a device that still takes sound, or whose server answers,
  // is given this long to play out what it holds.
  static constexpr int kDrainWaitMs = 5000;

  // Opens the default output device at `sample_rate`, mono, 32-bit float.
  // Returns null and sets `why` (one line) when there is none. `notice`
  // receives the one line said if the device is lost later.
  // `stream_name` is the stream's name in the mixer.
  static std::unique_ptr<SdlSink> open(int sample_rate, NoticeFn notice,
                                       const std::string& stream_name, std::string& why);
  ~SdlSink() override;
  SdlSink(const SdlSink&) = delete;
  SdlSink& operator=(const SdlSink&) = delete;

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override;
  void sound_starts() override;
  void close() override;
  // While it waits the device is paused once its sound has played out.
  void wait_for_input(int fd, int timeout_ms, const sigset_t* mask) override;

 private:
  SdlSink(int sample_rate, NoticeFn notice);
  bool start(const std::string& stream_name, std::string& why);
  void set_bounds(std::size_t device_samples);
  static void callback(void* self, std::uint8_t* stream, int len);
  void transfer();
  void pace();
  // Starts the device, and lets it take its first buffers as silence: a
  // device that has just started asks for all that the server holds at
  // once, which taken from the ring would leave the main flow's first
  // refill one buffer's time.
  void start_device();
  bool wait_for_progress();
  // One slice of a wait on the device: sleeps until the callback posts or
  // kSliceNs pass (the device may stop without calling back), takes a
  // callback or the server's answer as a sign of life, and asks the server
  // when the watch says so.
  LivenessWatch::Verdict wait_a_slice(LivenessWatch& watch, std::uint64_t& calls);
  static constexpr std::int64_t kSliceNs = 50'000'000;
  // `heard_until_ns`: where the ear was left, the silent timeline's start.
  void lose(const std::string& why, std::int64_t heard_until_ns);
  // After a loss: takes the reopened device if there is one by now.
  void take_reopened();
  // When the ear will have heard all that is in the ring now.
  std::int64_t heard_end_ns() const;

  int rate_;
  NoticeFn notice_;
  SquareSynth synth_;
  SampleRing<sound_path::kRingSamples> ring_;
  std::size_t ring_bound_ = 0;  // fill to this, in samples
  std::size_t ring_low_ = 0;    // then sleep until the ring holds no more than this
  // The callback posts `progress_` only when it leaves the ring at or below
  // this, so the main flow is not woken for nothing.
  std::atomic<std::size_t> wake_at_or_below_{0};
  std::uint32_t device_ = 0;  // SDL_AudioDeviceID
  sem_t progress_{};          // posted by the callback (see wake_at_or_below_)
  std::atomic<std::uint64_t> callbacks_{0};
  // The ring's content up to here is a whole sound (the driver went idle,
  // or the run ends): the callback plays it out even in a short last piece.
  std::atomic<std::uint64_t> complete_until_{0};
  // The callback's next run raises its thread's priority (see callback()).
  std::atomic<bool> raise_callback_thread_{false};
  bool idle_ = true;
  PaceClock idle_clock_;
  std::string driver_;                // SDL's driver that opened the device
  std::uint16_t device_samples_ = 0;  // the device buffer asked for
  // Asks the sound server whether it is there, for the drivers that play
  // through one (see wait_for_progress()).
  std::unique_ptr<ServerProbe> probe_;
  // Sound the server holds beyond the device buffer, in device buffers:
  // the end plays this much silence after the ring before closing.
  int server_buffers_ = 0;
  DeviceFallback fallback_;  // after the device was lost
  // While the fallback plays: the only caller of SDL (see sdl_reopener.h).
  std::unique_ptr<SdlReopener> reopener_;
  bool level_said_ = false;  // the mixer's mute or low volume (ServerProbe)
  // A server that holds the sound back (see wait_for_progress()).
  bool server_answered_ = false;  // in this wait
  std::uint64_t started_at_ = 0;  // the ring's read position when the device started
  bool held_said_ = false;
  bool paused_ = false;  // in a wait, after the ring ran dry
  bool closed_ = false;
};

}  // namespace zb
