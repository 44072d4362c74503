// The speaker through PipeWire itself, with or without its pulse front
// (minimal and embedded setups run PipeWire alone): a pw_stream on a
// pw_loop that the main flow runs itself, in the same poll as the keyboard
// and the stop pipe, as the sound server sink runs libpulse's loop. All the
// stream's control (connecting, its state, the liveness asks, the errors)
// happens there, so no call is locked. Only the graph's cycle runs on
// libpipewire's own data thread, raised to real-time priority where the
// process may (client-rt.conf, as pw-play): its process callback takes one
// cycle's samples from a lock-free ring that the main flow fills, so a main
// flow woken late by a loaded machine is not heard, where SDL's pipewire
// driver makes each cycle's buffer on a thread of normal priority.
//
// The ring's consumption is the master clock, as for the SDL sink: the main
// flow fills it to one cycle above its low mark and sleeps until the
// callback says the ring is down to it (an eventfd in the poll). The graph
// is asked for a 40 ms cycle (node.latency); unheard sound is so up to two
// cycles in the ring plus the cycle the graph holds.
//
// Lost and found as the sound server sink: the connection failing, or a
// daemon that leaves a round trip (pw_core_sync) unanswered for a second of
// running time while it takes no sound, drops the stream; the device
// fallback keeps the timing, and a new connection is tried every
// sound_path::kRetryNs in the same poll.
#pragma once
#include <poll.h>
#include <spa/utils/hook.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/audio/device_fallback.h"
#include "host/audio/device_link.h"
#include "host/audio/liveness_watch.h"
#include "host/audio/pace_clock.h"
#include "host/audio/real_time_sink.h"
#include "host/audio/sample_ring.h"
#include "host/audio/sound_path.h"
#include "tone/synth.h"

struct pw_loop;
struct pw_context;
struct pw_core;
struct pw_stream;

namespace zb {

class PipeWireSink final : public RealTimeSink {
 public:
  // How long the start waits for the stream before the run goes on.
  static constexpr int kStartWaitMs = 500;
  // At the end, a daemon that answers is given this long to play out what
  // the ring holds.
  static constexpr int kEndWaitMs = 5000;

  // Loads libpipewire, connects and waits for the stream, at most
  // kStartWaitMs. Null only when the library cannot be loaded; otherwise
  // the sink whether or not the daemon answered (`why` set when it did
  // not: it then goes on trying).
  // `stream_name` is the stream's name in the mixer (stream_identity.h).
  static std::unique_ptr<PipeWireSink> open(int sample_rate, NoticeFn notice,
                                            std::string stream_name, std::string& why);
  ~PipeWireSink() override;
  PipeWireSink(const PipeWireSink&) = delete;
  PipeWireSink& operator=(const PipeWireSink&) = delete;

  bool playing() const { return link_.up(); }
  // Without a daemon: `line` is said when the first tone is about to sound.
  void owe_start_notice(const std::string& line) { fallback_.owe_notice(line); }

  void speaker_tick(std::uint16_t divisor) override;
  void speaker_idle() override;
  void sound_starts() override;
  void close() override;
  void wait_for_input(int fd, int timeout_ms, const sigset_t* mask) override;

 private:
  PipeWireSink(int sample_rate, NoticeFn notice, std::string stream_name);

  // The stream's, the core's and the graph's callbacks (pipewire_sink.cpp).
  friend struct PipeWireEvents;

  // One poll of the loop, the progress signal, `fd` and the stop pipe, at
  // most `timeout_ms` (-1: no limit); then what is ready is dispatched.
  // True when `fd` is readable.
  bool run_once(int timeout_ms, int fd = -1, const sigset_t* mask = nullptr);
  void take_stop();
  void service();
  void start_attempt();
  void drop_connection();
  void found();
  void go_silent(const std::string& line);
  void set_active(bool on);
  void set_bounds(std::size_t cycle_samples);
  void transfer();
  // Sleeps while the ring holds more than its low mark; false when the
  // daemon was lost meanwhile.
  bool pace();
  // Sleeps in the loop until `done`, watching that the daemon lives (see
  // LivenessWatch); false when it was lost, or after `limit_ns` of running
  // time (-1: none).
  template <typename Done>
  bool wait_alive(std::int64_t limit_ns, Done done);
  // When the ear will have heard all that is in the ring now.
  std::int64_t heard_end_ns() const;

  int rate_;
  NoticeFn notice_;
  std::string stream_name_;
  SquareSynth synth_;
  SampleRing<sound_path::kRingSamples> ring_;
  std::size_t ring_bound_ = 0;
  std::size_t ring_low_ = 0;
  std::size_t cycle_samples_ = 0;  // the bounds were set for this cycle
  // Shared with the data thread: the callback writes `progress_fd_` when
  // it leaves the ring at or below this.
  std::atomic<std::size_t> wake_at_or_below_{0};
  std::atomic<std::uint64_t> callbacks_{0};
  std::atomic<std::size_t> last_cycle_{0};  // the samples the graph last asked for
  // The ring up to here is a whole sound: played out in a short last piece.
  std::atomic<std::uint64_t> complete_until_{0};
  int progress_fd_ = -1;

  pw_loop* loop_ = nullptr;
  pw_context* context_ = nullptr;
  pw_core* core_ = nullptr;
  pw_stream* stream_ = nullptr;
  spa_hook core_listener_{};
  spa_hook stream_listener_{};
  DeviceLink link_;
  DeviceLink::Event event_ = DeviceLink::Event::None;  // set by the loop's callbacks
  std::string why_;
  int asked_seq_ = -1;  // the round trip under way
  bool answered_ = false;
  bool active_ = false;  // the stream is scheduled by the graph

  bool idle_ = true;
  PaceClock idle_clock_;
  std::int64_t next_service_ns_ = 0;
  DeviceFallback fallback_;
  std::int64_t silent_from_ns_ = 0;
  bool closed_ = false;

  std::vector<pollfd> poll_fds_;
  int stop_fd_ = -1;
  bool poll_interrupted_ = false;
};

}  // namespace zb
