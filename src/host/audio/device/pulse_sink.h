// The speaker through the sound server (PulseAudio, or PipeWire through
// pipewire-pulse), on libpulse's asynchronous API with its plain main loop
// run by the main flow itself: no thread of ours or libpulse's.
//
// The stream's own playback is the master clock. The server holds about
// 40 ms and asks for more in steps of about 10 ms (sound_path.h); the main flow renders
// ticks until it has a step's worth that the server has no room for, and
// then sleeps in poll until the server asks again. So the tone engine's
// virtual time runs at most one buffer and one step ahead of what is heard,
// and a long run does not drift from the device.
//
// Lost and found: a server that dies, fails the stream, or leaves a timing
// update unanswered for a second while it takes no sound is dropped (see
// liveness_watch.h: a server that is slow to ask is never taken for gone); a silent timeline on the system
// clock keeps the run's timing, each sound rings the terminal's bell, and a
// new connection is tried every sound_path::kRetryNs, in the same poll. When one
// comes up, sound goes on from the current tick: what was missed is missed.
#pragma once
#include <poll.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/audio/device_fallback.h"
#include "host/audio/device_link.h"
#include "host/audio/liveness_watch.h"
#include "host/audio/pace_clock.h"
#include "host/audio/paced_silent_sink.h"
#include "host/audio/real_time_sink.h"
#include "host/audio/sound_path.h"
#include "tone/synth.h"

struct pa_mainloop;
struct pa_context;
struct pa_stream;
struct pa_proplist;
struct pa_sink_input_info;

namespace zb {

class PulseSink final : public RealTimeSink {
 public:
  // How long the start waits for the server before the run goes on.
  static constexpr int kStartWaitMs = 500;
  // At the end, a server that answers is given this long to play out what
  // it holds (its start may take two seconds of it).
  static constexpr int kEndWaitMs = 5000;
  // After the driver goes idle this many silent ticks (41 ms, the buffer)
  // still go to the stream; then the timeline follows the wall clock and
  // the stream is corked once its sound has played out.
  static constexpr int kIdleTicksWritten = 24;

  // Connects and waits for the stream, at most kStartWaitMs. Returns the
  // sink whether or not the server answered; `why` is set (one line) when
  // it did not, and the sink then goes on trying.
  // `stream_name` is the stream's name in the mixer.
  static std::unique_ptr<PulseSink> open(int sample_rate, NoticeFn notice, std::string stream_name,
                                         std::string& why);
  ~PulseSink() override;
  PulseSink(const PulseSink&) = delete;
  PulseSink& operator=(const PulseSink&) = delete;

  bool playing_to_server() const { return link_.up(); }
  // Without a server: `line` is said when the first tone is about to sound.
  void owe_start_notice(const std::string& line);

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override;
  void sound_starts() override;
  void close() override;
  void wait_for_input(int fd, int timeout_ms, const sigset_t* mask) override;

 private:
  // The benchmark of unheard sound reads the stream's latency and what is
  // rendered but not written (bench/bench_pulse_unheard.cpp).
  friend struct PulseSinkReadings;

  PulseSink(int sample_rate, NoticeFn notice, std::string stream_name);
  static int poll_func(pollfd* fds, unsigned long n, int timeout_ms, void* self);
  static void context_state(pa_context* c, void* self);
  static void stream_state(pa_stream* s, void* self);
  static void drained(pa_stream* s, int success, void* self);
  static void ran_dry(pa_stream* s, void* self);
  // The mixer's volume and mute of our stream (see mixer_level()).
  void ask_mixer_level();
  static void mixer_changed(pa_context* c, unsigned type, std::uint32_t index, void* self);
  static void mixer_level(pa_context* c, const pa_sink_input_info* info, int eol, void* self);
  // A wait for room this long while the server answers: said once.
  void held(const LivenessWatch& watch);

  // One pass of the main loop: waits at most `timeout_ms` (-1: no limit)
  // for the server, or for `fd` to be readable. True when `fd` is.
  bool run_once(int timeout_ms, int fd = -1, const sigset_t* mask = nullptr);
  // A stop asked for by SIGTSTP: the stream is corked, the process stops,
  // and after the continue the stream plays on from where it was.
  void take_stop();
  // Everything the main loop has ready, without waiting; then service().
  void pump();
  // Acts on what the connection did, and on the retry timer.
  void service();
  void start_attempt();
  void drop_connection();
  void found();
  void lose(const std::string& why);
  // The timeline on the wall clock from here (see DeviceFallback::lost).
  void go_silent(const std::string& line);

  std::size_t writable_samples() const;
  // Hands the rendered samples to the stream: all of them, or only whole
  // steps; sleeps while the server has no room. Returns false when the
  // stream was lost meanwhile.
  bool write_ready(bool all);
  bool wait_for_room();
  // Sleeps in the main loop while the server takes no sound, asking it for
  // a timing update when it has been quiet (see LivenessWatch); `done`
  // says when the wait is over. False when the server was lost meanwhile,
  // or after `limit_ns` of running time (-1: none) with the link still up.
  // `sound_due`: a wait for room, which says a server that holds the
  // stream (see held()).
  template <typename Done>
  bool wait_alive(std::int64_t held_ns, std::int64_t limit_ns, Done done, bool sound_due = false);
  void ask_timing();
  static void timing_answered(pa_stream* s, int success, void* self);
  void write_samples(std::size_t n);
  void set_corked(bool corked);
  void trigger();
  void start_drain();

  int rate_;
  NoticeFn notice_;
  std::string stream_name_;
  SquareSynth synth_;
  pa_mainloop* loop_ = nullptr;
  pa_proplist* props_ = nullptr;
  pa_context* context_ = nullptr;
  pa_stream* stream_ = nullptr;
  DeviceLink link_;
  DeviceLink::Event event_ = DeviceLink::Event::None;  // set by the callbacks
  std::string why_;                                    // what the event was
  bool server_answered_ = false;                       // set by timing_answered()

  // The mixer starts streams at the volume of their restore entry, which
  // the server may set only after the stream is ready: kept as the server
  // says it, and said once when a tone is about to sound.
  bool inaudible_ = false;
  std::string level_notice_;
  bool level_said_ = false;
  // A server holding the stream back: said once. The start of a stream
  // does not count until the server has asked for sound (a fresh null sink
  // asks after two seconds), unless its sink says it is suspended.
  bool asked_since_start_ = false;
  bool held_said_ = false;

  std::size_t step_samples_;  // the server's refill step
  bool corked_ = false;
  bool draining_ = false;
  std::uint64_t writes_ = 0;  // pieces written so far
  bool ran_dry_ = false;      // the server said so since the last write
  std::int64_t last_write_ns_ = 0;
  std::uint64_t drain_after_ = 0;  // the drain under way covers writes up to here

  bool idle_ = true;
  int idle_ticks_ = 0;
  PaceClock idle_clock_;
  std::int64_t next_service_ns_ = 0;

  // The timeline, the bell and the notices while there is no stream.
  DeviceFallback fallback_;
  // The silence written ahead of a stream that starts (see write_samples()).
  const std::vector<float> lead_in_;
  // Set by a wait that found the server gone: the silent timeline takes
  // over from there, so the wait is not added to the run (0: from now).
  std::int64_t silent_from_ns_ = 0;
  bool closed_ = false;

  // The poll's own file descriptors plus the keyboard's.
  std::vector<pollfd> poll_fds_;
  int poll_extra_fd_ = -1;
  const sigset_t* poll_mask_ = nullptr;
  int stop_fd_ = -1;
  bool poll_extra_ready_ = false;
  bool poll_interrupted_ = false;
};

}  // namespace zb
