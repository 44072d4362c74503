#include "host/audio/device/pipewire_sink.h"

#include <pipewire/pipewire.h>
#include <spa/param/audio/format-utils.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "host/audio/device/pipewire_library.h"
#include "host/audio/stream_identity.h"
#include "host/signal_bridge.h"
#include "host/signals_held.h"

namespace zb {

namespace {

// How often the loop is looked at while the timeline runs on the wall
// clock (no stream, or idle ticks), as for the sound server sink.
constexpr std::int64_t kServiceEveryNs = 20 * kNsPerMs;
// The longest single sleep of a wait on the graph, so that the liveness
// watch is told the time.
constexpr int kSliceMs = 50;
// How many of the graph's cycles the main flow renders at each wake-up.
constexpr std::size_t kRefillCycles = 2;
// How long a stop waits for the daemon to take the stream's deactivation.
constexpr int kStopSyncMs = 100;

// Where libpipewire looks for the daemon, for a notice that says what
// failed: PIPEWIRE_REMOTE's name in PIPEWIRE_RUNTIME_DIR or
// XDG_RUNTIME_DIR.
std::string daemon_place() {
  const char* remote = std::getenv("PIPEWIRE_REMOTE");
  const std::string name = remote && *remote ? remote : "pipewire-0";
  if (!name.empty() && name[0] == '/') return name;
  for (const char* var : {"PIPEWIRE_RUNTIME_DIR", "XDG_RUNTIME_DIR"}) {
    if (const char* d = std::getenv(var); d && *d) return std::string(d) + "/" + name;
  }
  return name;
}

std::string daemon_error(const std::string& what) {
  return "the daemon at " + daemon_place() + ": " + what;
}

// libpipewire says "host is down" where no daemon listens.
std::string connect_error(int e) {
  return daemon_error(e == EHOSTDOWN ? "nothing listens there" : std::strerror(e));
}

}  // namespace

// The callbacks libpipewire calls: the stream's state, the core's answers
// and errors on the main flow (in run_once's dispatch), the process
// callback on the data thread.
struct PipeWireEvents {
  static void state(void* self, pw_stream_state, pw_stream_state state, const char* error) {
    auto* s = static_cast<PipeWireSink*>(self);
    switch (state) {
      case PW_STREAM_STATE_PAUSED:
      case PW_STREAM_STATE_STREAMING:
        if (!s->link_.up()) s->event_ = DeviceLink::Event::AttemptUp;
        break;
      case PW_STREAM_STATE_ERROR:
      case PW_STREAM_STATE_UNCONNECTED:
        s->event_ = s->link_.up() ? DeviceLink::Event::Lost : DeviceLink::Event::AttemptFailed;
        s->why_ = daemon_error(error && *error ? error : "the stream was disconnected");
        break;
      default: break;
    }
  }

  static void core_done(void* self, std::uint32_t id, int seq) {
    auto* s = static_cast<PipeWireSink*>(self);
    if (id == PW_ID_CORE && seq == s->asked_seq_) {
      s->answered_ = true;
      s->asked_seq_ = -1;
    }
  }

  static void core_error(void* self, std::uint32_t id, int /*seq*/, int res, const char* message) {
    auto* s = static_cast<PipeWireSink*>(self);
    // Only the connection's own errors end it; the stream reports its own
    // through its state.
    if (id != PW_ID_CORE) return;
    s->event_ = s->link_.up() ? DeviceLink::Event::Lost : DeviceLink::Event::AttemptFailed;
    s->why_ = daemon_error(message && *message ? message : std::strerror(-res));
  }

  // On the data thread, once a graph cycle: one cycle's samples from the
  // ring, whole or not at all (as the SDL sink's callback takes them),
  // silence while muted.
  static void process(void* self) {
    auto* s = static_cast<PipeWireSink*>(self);
    pw_buffer* b = pw_stream_dequeue_buffer(s->stream_);
    if (!b) return;
    spa_data& d = b->buffer->datas[0];
    auto* out = static_cast<float*>(d.data);
    if (!out) {
      pw_stream_queue_buffer(s->stream_, b);
      return;
    }
    const std::size_t room = d.maxsize / sizeof(float);
    const std::size_t n = std::min<std::size_t>(room, b->requested ? b->requested : room);
    s->last_cycle_.store(n, std::memory_order_relaxed);
    const bool whole = s->ring_.size() >= n || s->complete_until_.load(std::memory_order_acquire) >=
                                                   s->ring_.write_position();
    const std::size_t got = whole ? s->ring_.pop(out, n) : 0;
    std::fill(out + got, out + n, 0.0f);
    if (sound_muted()) std::fill(out, out + n, 0.0f);
    d.chunk->offset = 0;
    d.chunk->stride = sizeof(float);
    d.chunk->size = static_cast<std::uint32_t>(n * sizeof(float));
    pw_stream_queue_buffer(s->stream_, b);
    s->callbacks_.fetch_add(1, std::memory_order_release);
    if (s->ring_.size() <= s->wake_at_or_below_.load(std::memory_order_acquire)) {
      const std::uint64_t one = 1;
      [[maybe_unused]] const ssize_t w = ::write(s->progress_fd_, &one, sizeof one);
    }
  }
};

namespace {

const pw_stream_events kStreamEvents = [] {
  pw_stream_events e{};
  e.version = PW_VERSION_STREAM_EVENTS;
  e.state_changed = &PipeWireEvents::state;
  e.process = &PipeWireEvents::process;
  return e;
}();

const pw_core_events kCoreEvents = [] {
  pw_core_events e{};
  e.version = PW_VERSION_CORE_EVENTS;
  e.done = &PipeWireEvents::core_done;
  e.error = &PipeWireEvents::core_error;
  return e;
}();

}  // namespace

PipeWireSink::PipeWireSink(int sample_rate, NoticeFn notice, std::string stream_name)
    : rate_(sample_rate),
      notice_(std::move(notice)),
      stream_name_(std::move(stream_name)),
      synth_(sample_rate),
      link_(monotonic_ns()),
      fallback_(notice_) {
  progress_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  loop_ = pw_loop_new(nullptr);
  if (loop_) pw_loop_enter(loop_);
  // client-rt.conf, as pw-play: the data thread at real-time priority
  // where the process may have it.
  const spa_dict_item items[] = {{PW_KEY_CONFIG_NAME, "client-rt.conf"}};
  const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
  if (loop_) {
    // The threads libpipewire starts take no signal: those are the main
    // flow's.
    SignalsHeld held;
    context_ = pw_context_new(loop_, pw_properties_new_dict(&dict), 0);
  }
  set_bounds(static_cast<std::size_t>(rate_) * sound_path::kServerHoldsMs / 1000);
  idle_clock_.set_position_ns(monotonic_ns());
  poll_fds_.reserve(4);
  stop_fd_ = stop_wake_fd();
}

std::unique_ptr<PipeWireSink> PipeWireSink::open(int sample_rate, NoticeFn notice,
                                                 std::string stream_name, std::string& why) {
  if (!load_pipewire(why)) return nullptr;
  std::unique_ptr<PipeWireSink> sink(
      new PipeWireSink(sample_rate, std::move(notice), std::move(stream_name)));
  sink->start_attempt();
  const std::int64_t give_up = monotonic_ns() + kStartWaitMs * kNsPerMs;
  while (sink->event_ == DeviceLink::Event::None) {
    const std::int64_t left = give_up - monotonic_ns();
    if (left <= 0) break;
    sink->run_once(static_cast<int>(left / kNsPerMs) + 1);
  }
  const DeviceLink::Event e = sink->event_;
  sink->event_ = DeviceLink::Event::None;
  const DeviceLink::Step s = sink->link_.tick(monotonic_ns(), e);
  if (s.now_up) {
    sink->found();
    return sink;
  }
  why = e == DeviceLink::Event::None ? daemon_error("no answer") : sink->why_;
  if (s.drop) sink->drop_connection();
  sink->go_silent("");  // the caller says why, if it keeps this sink
  return sink;
}

PipeWireSink::~PipeWireSink() {
  drop_connection();
  if (context_) pw_context_destroy(context_);
  if (loop_) {
    pw_loop_leave(loop_);
    pw_loop_destroy(loop_);
  }
  if (progress_fd_ >= 0) ::close(progress_fd_);
}

// ---- the loop -----------------------------------------------------------

bool PipeWireSink::run_once(int timeout_ms, int fd, const sigset_t* mask) {
  poll_fds_.clear();
  poll_fds_.push_back(pollfd{loop_ ? pw_loop_get_fd(loop_) : -1, POLLIN, 0});
  poll_fds_.push_back(pollfd{progress_fd_, POLLIN, 0});
  poll_fds_.push_back(pollfd{stop_fd_, POLLIN, 0});
  poll_fds_.push_back(pollfd{fd, POLLIN, 0});
  const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  const int r =
      ::ppoll(poll_fds_.data(), poll_fds_.size(), timeout_ms < 0 ? nullptr : &limit, mask);
  poll_interrupted_ = r < 0 && errno == EINTR;
  if (r > 0 && poll_fds_[1].revents != 0) {
    std::uint64_t n = 0;
    [[maybe_unused]] const ssize_t got = ::read(progress_fd_, &n, sizeof n);
  }
  if (r > 0 && poll_fds_[2].revents != 0) poll_interrupted_ = true;  // a stop to take
  // Whatever the loop has ready, without waiting; only when it has
  // something (a message to send signals the loop too), so that a wake-up
  // for the ring costs no turn of the loop.
  if (loop_ && (timeout_ms == 0 || (r > 0 && poll_fds_[0].revents != 0))) pw_loop_iterate(loop_, 0);
  take_stop();
  return r > 0 && fd >= 0 && poll_fds_[3].revents != 0;
}

void PipeWireSink::take_stop() {
  if (!take_pending_stop()) return;
  const bool was_active = active_;
  set_active(false);
  // The daemon has taken the deactivation before the process stops: a
  // round trip, answered after it, waited for briefly.
  if (was_active && core_) {
    asked_seq_ = pw_core_sync(core_, PW_ID_CORE, 0);
    answered_ = false;
    const std::int64_t give_up = monotonic_ns() + kStopSyncMs * kNsPerMs;
    while (!answered_ && core_ && monotonic_ns() < give_up) {
      pollfd p{pw_loop_get_fd(loop_), POLLIN, 0};
      ::poll(&p, 1, kStopSyncMs);
      pw_loop_iterate(loop_, 0);
    }
  }
  run_stop_action();
  if (was_active) set_active(true);
}

void PipeWireSink::set_active(bool on) {
  if (!stream_ || active_ == on) return;
  active_ = on;
  pw_stream_set_active(stream_, on);
}

void PipeWireSink::start_attempt() {
  drop_connection();
  event_ = DeviceLink::Event::None;
  if (!context_) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = "libpipewire could not make a context";
    return;
  }
  {
    SignalsHeld held;
    core_ = pw_context_connect(context_, nullptr, 0);
  }
  if (!core_) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = connect_error(errno);
    return;
  }
  pw_core_add_listener(core_, &core_listener_, &kCoreEvents, this);
  const std::string latency =
      std::to_string(rate_ * sound_path::kServerHoldsMs / 1000) + "/" + std::to_string(rate_);
  // How the stream names itself in the mixer, as every sink does
  // (stream_identity.h; WirePlumber keys its restore entry on the role).
  namespace id = stream_identity;
  const spa_dict_item items[] = {
      {PW_KEY_MEDIA_TYPE, "Audio"},
      {PW_KEY_MEDIA_CATEGORY, "Playback"},
      {PW_KEY_MEDIA_ROLE, id::kRole},
      {PW_KEY_APP_NAME, id::kAppName},
      {PW_KEY_APP_ID, id::kAppId},
      {PW_KEY_APP_ICON_NAME, id::kIconName},
      {PW_KEY_NODE_NAME, id::kAppName},
      {PW_KEY_MEDIA_NAME, stream_name_.c_str()},
      {PW_KEY_NODE_LATENCY, latency.c_str()},
  };
  const spa_dict dict = SPA_DICT_INIT_ARRAY(items);
  stream_ = pw_stream_new(core_, stream_name_.c_str(), pw_properties_new_dict(&dict));
  if (!stream_) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = daemon_error("no stream");
    return;
  }
  pw_stream_add_listener(stream_, &stream_listener_, &kStreamEvents, this);
  std::uint8_t pod[1024];
  spa_pod_builder b = SPA_POD_BUILDER_INIT(pod, sizeof pod);
  spa_audio_info_raw info{};
  info.format = SPA_AUDIO_FORMAT_F32;
  info.rate = static_cast<std::uint32_t>(rate_);
  info.channels = 1;
  info.position[0] = SPA_AUDIO_CHANNEL_MONO;
  const spa_pod* params[] = {spa_format_audio_raw_build(&b, SPA_PARAM_EnumFormat, &info)};
  // Started inactive: the graph schedules the stream only once it has
  // sound.
  const auto flags =
      static_cast<pw_stream_flags>(PW_STREAM_FLAG_AUTOCONNECT | PW_STREAM_FLAG_MAP_BUFFERS |
                                   PW_STREAM_FLAG_RT_PROCESS | PW_STREAM_FLAG_INACTIVE);
  active_ = false;
  int r = 0;
  {
    SignalsHeld held;
    r = pw_stream_connect(stream_, PW_DIRECTION_OUTPUT, PW_ID_ANY, flags, params, 1);
  }
  if (r < 0) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = daemon_error(std::strerror(-r));
  }
}

void PipeWireSink::drop_connection() {
  if (stream_) {
    // Destroying the stream takes it off the data thread first, so the
    // callback no longer runs when this returns.
    spa_hook_remove(&stream_listener_);
    pw_stream_destroy(stream_);
    stream_ = nullptr;
  }
  if (core_) {
    spa_hook_remove(&core_listener_);
    pw_core_disconnect(core_);
    core_ = nullptr;
  }
  active_ = false;
  asked_seq_ = -1;
  set_stops_deferred(false);
  take_stop();  // one asked for meanwhile is still taken
}

void PipeWireSink::service() {
  const DeviceLink::Event e = event_;
  event_ = DeviceLink::Event::None;
  const DeviceLink::Step s = link_.tick(monotonic_ns(), e);
  if (s.drop) drop_connection();
  if (s.now_down) go_silent(sound_path::lost_notice(why_));
  if (s.start_attempt) start_attempt();
  if (s.now_up) found();
}

void PipeWireSink::go_silent(const std::string& line) {
  // What the ring held for the lost stream is not heard later.
  ring_.discard();
  synth_.consume(synth_.readable());
  fallback_.lost(monotonic_ns(), silent_from_ns_, idle_, closed_ ? std::string() : line);
  silent_from_ns_ = 0;
}

void PipeWireSink::found() {
  set_stops_deferred(true);
  const std::int64_t silent_until = fallback_.active() ? fallback_.found() : 0;
  ring_.discard();
  synth_.consume(synth_.readable());
  complete_until_.store(ring_.write_position(), std::memory_order_release);
  idle_clock_.set_position_ns(std::max(monotonic_ns(), silent_until));
}

// ---- the ring -----------------------------------------------------------

void PipeWireSink::set_bounds(std::size_t cycle_samples) {
  // As the SDL sink's (sdl_sink.cpp), but filled to kRefillCycles above
  // the low mark: the main flow is woken once those cycles have taken the
  // ring down to it, so it wakes once for every two of the graph's cycles
  // (the data thread's cycle is the device's, and costs a wake-up anyway).
  cycle_samples_ = cycle_samples;
  const std::size_t tick_samples =
      (static_cast<std::size_t>(rate_) * SquareSynth::kTickPeriods + SquareSynth::kTimerHz - 1) /
      SquareSynth::kTimerHz;
  const std::size_t cycle =
      std::max<std::size_t>(1, std::min(cycle_samples, sound_path::kRingSamples / 8));
  const std::size_t low_samples = static_cast<std::size_t>(rate_) * sound_path::kRingLowMs / 1000;
  const std::size_t low_cycles = std::max<std::size_t>(1, (low_samples + cycle - 1) / cycle);
  ring_bound_ = (low_cycles + kRefillCycles) * cycle;
  ring_low_ = low_cycles * cycle + tick_samples;
}

void PipeWireSink::transfer() { synth_.consume(ring_.push(synth_.peek(), synth_.readable())); }

std::int64_t PipeWireSink::heard_end_ns() const {
  return monotonic_ns() + static_cast<std::int64_t>(ring_.size()) * kNsPerSecond / rate_;
}

template <typename Done>
bool PipeWireSink::wait_alive(std::int64_t limit_ns, Done done) {
  const std::int64_t start = monotonic_ns();
  LivenessWatch watch(start, heard_end_ns(), continue_count());
  std::uint64_t calls = callbacks_.load(std::memory_order_acquire);
  answered_ = false;
  while (link_.up() && !done()) {
    run_once(kSliceMs);
    service();
    if (!link_.up()) break;
    // A cycle is a sign of life even when it took nothing (whole or not at
    // all); so is the daemon's answer.
    if (const std::uint64_t c = callbacks_.load(std::memory_order_acquire); c != calls) {
      calls = c;
      watch.heard_from();
    }
    if (answered_) {
      answered_ = false;
      watch.heard_from();
    }
    switch (watch.tick(monotonic_ns(), kSliceMs * kNsPerMs, continue_count())) {
      case LivenessWatch::Verdict::Wait: break;
      case LivenessWatch::Verdict::Ask:
        if (core_) asked_seq_ = pw_core_sync(core_, PW_ID_CORE, 0);
        break;
      case LivenessWatch::Verdict::Lost:
        silent_from_ns_ = watch.heard_until_ns();
        event_ = DeviceLink::Event::Lost;
        why_ = "the sound server stopped answering";
        service();
        return false;
    }
    if (limit_ns >= 0 && watch.running_ns() >= limit_ns) break;
  }
  return link_.up();
}

bool PipeWireSink::pace() {
  if (const std::size_t c = last_cycle_.load(std::memory_order_relaxed); c && c != cycle_samples_)
    set_bounds(c);
  if (ring_.size() <= ring_bound_) return true;
  wake_at_or_below_.store(ring_low_, std::memory_order_release);
  const bool up = wait_alive(-1, [this] { return ring_.size() <= ring_low_; });
  wake_at_or_below_.store(0, std::memory_order_release);
  return up;
}

// ---- the tone engine's side ---------------------------------------------

void PipeWireSink::speaker_tick(std::uint16_t divisor) {
  take_stop();
  const std::int64_t now = monotonic_ns();
  if (!link_.up()) {
    fallback_.silent().speaker_tick(divisor);
    if (divisor != 0) idle_ = false;
    if (now >= next_service_ns_) {
      next_service_ns_ = now + kServiceEveryNs;
      run_once(0);
      service();
    }
    return;
  }
  if (idle_) {
    if (divisor == 0) {
      // Idle, the timeline follows the wall clock and nothing is queued;
      // once what the ring held is heard the stream stops being scheduled.
      idle_clock_.tick(sound_path::kIdleMaxAheadNs, 0);
      if (now >= next_service_ns_) {
        next_service_ns_ = now + kServiceEveryNs;
        run_once(0);
        service();
        if (link_.up() && ring_.size() == 0) set_active(false);
      }
      return;
    }
    idle_ = false;
    // While the last sound still plays out, the idle ticks after it keep
    // their length as silence.
    const std::int64_t ahead_ns = idle_clock_.position_ns() - heard_end_ns();
    if (active_ && ring_.size() > 0 && ahead_ns > 0) {
      const auto n = static_cast<std::size_t>(ahead_ns * rate_ / kNsPerSecond);
      ring_.push_silence(std::min(n, ring_bound_));
    }
  }
  if (!active_) {
    // Silence ahead of a stream that starts (after a silence, or a new
    // connection mid-tone), as the sound server sink writes it: what the
    // graph may lose of a stream's first cycle.
    ring_.push_silence(static_cast<std::size_t>(rate_) * sound_path::kLeadInMs / 1000);
    set_active(true);
  }
  synth_.tick(divisor);
  transfer();
  pace();
}

void PipeWireSink::speaker_idle() {
  if (idle_) return;
  idle_ = true;
  if (!link_.up()) {
    fallback_.silent().speaker_idle();
    return;
  }
  synth_.flush_and_restart();
  transfer();
  complete_until_.store(ring_.write_position(), std::memory_order_release);
  idle_clock_.set_position_ns(heard_end_ns());
}

void PipeWireSink::sound_starts() {
  if (fallback_.active()) fallback_.silent().sound_starts();
}

void PipeWireSink::wait_for_input(int fd, int timeout_ms, const sigset_t* mask) {
  if (closed_) {
    RealTimeSink::wait_for_input(fd, timeout_ms, mask);
    return;
  }
  // The ring plays out, and the stream is then no longer scheduled: the
  // callback says when the ring is empty.
  wake_at_or_below_.store(0, std::memory_order_release);
  const std::int64_t start = monotonic_ns();
  for (;;) {
    if (link_.up() && ring_.size() == 0) set_active(false);
    int wait_ms = timeout_ms;
    if (const std::int64_t due = link_.next_due(); due >= 0) {
      const std::int64_t until = std::max<std::int64_t>(0, due - monotonic_ns());
      const int due_ms = static_cast<int>(until / kNsPerMs) + 1;
      if (wait_ms < 0 || due_ms < wait_ms) wait_ms = due_ms;
    }
    const bool ready = run_once(wait_ms, fd, mask);
    const bool interrupted = poll_interrupted_;
    service();
    if (ready || interrupted) return;
    if (timeout_ms >= 0 && monotonic_ns() - start >= timeout_ms * kNsPerMs) return;
  }
}

void PipeWireSink::close() {
  if (closed_) return;
  closed_ = true;
  if (link_.up()) {
    // What was made is heard in full: the ring plays out, short last piece
    // included, then two more cycles, so that the graph has passed the
    // last one on.
    if (!idle_) {
      idle_ = true;
      synth_.flush_and_restart();
    }
    transfer();
    complete_until_.store(ring_.write_position(), std::memory_order_release);
    if (ring_.size() > 0) {
      set_active(true);
      wake_at_or_below_.store(SIZE_MAX, std::memory_order_release);  // every cycle from here
      std::uint64_t empty_at = UINT64_MAX;
      wait_alive(kEndWaitMs * kNsPerMs, [this, &empty_at] {
        const std::uint64_t c = callbacks_.load(std::memory_order_acquire);
        if (empty_at == UINT64_MAX && ring_.size() == 0) empty_at = c;
        return empty_at != UINT64_MAX && c >= empty_at + 2;
      });
    }
  }
  drop_connection();
}

}  // namespace zb
