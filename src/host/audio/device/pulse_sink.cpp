#include "host/audio/device/pulse_sink.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "host/audio/stream_identity.h"
#include "host/audio/unheard_sound.h"
#include "host/signal_bridge.h"

namespace zb {

namespace {

constexpr std::int64_t kNsPerMs = 1'000'000;
constexpr std::int64_t kNsPerSecond = 1'000'000'000;
// How often the main loop is looked at while the timeline runs on the
// wall clock (no stream, or idle ticks): often enough to answer a server
// within a tick or two, rarely enough to cost nothing.
constexpr std::int64_t kServiceEveryNs = 20 * kNsPerMs;
// The longest single sleep in poll while waiting for room, so that a stall
// is seen in time.
constexpr int kRoomPollMs = 50;

// Where libpulse looks for the server, for a notice that says what failed:
// PULSE_SERVER's value, or the default socket (libpulse also reads
// client.conf's default-server, which is rare and not followed here).
std::string server_place() {
  if (const char* s = std::getenv("PULSE_SERVER"); s && *s) return s;
  if (const char* r = std::getenv("PULSE_RUNTIME_PATH"); r && *r) return std::string(r) + "/native";
  if (const char* x = std::getenv("XDG_RUNTIME_DIR"); x && *x)
    return std::string(x) + "/pulse/native";
  return "its default socket";
}

std::string server_error(pa_context* c) {
  const std::string what = c ? pa_strerror(pa_context_errno(c)) : "no sound server";
  return "the sound server at " + server_place() + ": " + what;
}

}  // namespace

PulseSink::PulseSink(int sample_rate, NoticeFn notice, std::string stream_name)
    : rate_(sample_rate),
      notice_(std::move(notice)),
      stream_name_(std::move(stream_name)),
      synth_(sample_rate),
      link_(monotonic_ns()),
      step_samples_(static_cast<std::size_t>(sample_rate) * sound_path::kServerRefillMs / 1000),
      fallback_(notice_),
      lead_in_(static_cast<std::size_t>(sample_rate) * sound_path::kLeadInMs / 1000, 0.0f) {
  loop_ = pa_mainloop_new();
  pa_mainloop_set_poll_func(loop_, &PulseSink::poll_func, this);
  props_ = pa_proplist_new();
  namespace id = stream_identity;
  pa_proplist_sets(props_, PA_PROP_APPLICATION_NAME, id::kAppName);
  pa_proplist_sets(props_, PA_PROP_APPLICATION_ID, id::kAppId);
  pa_proplist_sets(props_, PA_PROP_APPLICATION_ICON_NAME, id::kIconName);
  pa_proplist_sets(props_, PA_PROP_MEDIA_ROLE, id::kRole);
  pa_proplist_sets(props_, "module-stream-restore.id", id::kRestoreId);
  poll_fds_.reserve(16);
  stop_fd_ = stop_wake_fd();
}

std::unique_ptr<PulseSink> PulseSink::open(int sample_rate, NoticeFn notice,
                                           std::string stream_name, std::string& why) {
  std::unique_ptr<PulseSink> sink(
      new PulseSink(sample_rate, std::move(notice), std::move(stream_name)));
  sink->start_attempt();
  const std::int64_t give_up = monotonic_ns() + kStartWaitMs * kNsPerMs;
  while (sink->link_.phase() == DeviceLink::Phase::Trying &&
         sink->event_ == DeviceLink::Event::None) {
    const std::int64_t left = give_up - monotonic_ns();
    if (left <= 0) break;
    sink->run_once(static_cast<int>(left / kNsPerMs) + 1);
  }
  const DeviceLink::Event e = sink->event_;
  sink->event_ = DeviceLink::Event::None;
  if (e == DeviceLink::Event::AttemptUp) {
    sink->link_.tick(monotonic_ns(), e);
    set_stops_deferred(true);
    return sink;
  }
  why = e == DeviceLink::Event::None ? "the sound server did not answer" : sink->why_;
  if (e != DeviceLink::Event::None) {
    const DeviceLink::Step s = sink->link_.tick(monotonic_ns(), e);
    if (s.drop) sink->drop_connection();
  }
  sink->go_silent("");  // the caller says why, if it keeps this sink
  return sink;
}

PulseSink::~PulseSink() {
  drop_connection();
  if (props_) pa_proplist_free(props_);
  if (loop_) pa_mainloop_free(loop_);
}

void PulseSink::owe_start_notice(const std::string& line) { fallback_.owe_notice(line); }

// ---- the main loop ----------------------------------------------------

int PulseSink::poll_func(pollfd* fds, unsigned long n, int timeout_ms, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  s->poll_fds_.assign(fds, fds + n);
  if (s->poll_extra_fd_ >= 0) s->poll_fds_.push_back(pollfd{s->poll_extra_fd_, POLLIN, 0});
  if (s->stop_fd_ >= 0) s->poll_fds_.push_back(pollfd{s->stop_fd_, POLLIN, 0});
  const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  const int r = ::ppoll(s->poll_fds_.data(), s->poll_fds_.size(), timeout_ms < 0 ? nullptr : &limit,
                        s->poll_mask_);
  if (r < 0) {
    // A signal: nothing is ready, and the caller is told so that a stop
    // and continue is seen at once.
    s->poll_interrupted_ = errno == EINTR;
    for (unsigned long i = 0; i < n; ++i) fds[i].revents = 0;
    return s->poll_interrupted_ ? 0 : r;
  }
  int ours = r;
  for (unsigned long i = 0; i < n; ++i) fds[i].revents = s->poll_fds_[i].revents;
  std::size_t next = n;
  if (s->poll_extra_fd_ >= 0 && s->poll_fds_[next++].revents != 0) {
    s->poll_extra_ready_ = true;
    --ours;
  }
  if (s->stop_fd_ >= 0 && s->poll_fds_[next].revents != 0) {
    s->poll_interrupted_ = true;  // a stop to take
    --ours;
  }
  return ours;
}

bool PulseSink::run_once(int timeout_ms, int fd, const sigset_t* mask) {
  poll_extra_fd_ = fd;
  poll_mask_ = mask;
  poll_extra_ready_ = false;
  poll_interrupted_ = false;
  if (pa_mainloop_prepare(loop_, timeout_ms < 0 ? -1 : timeout_ms * 1000) >= 0 &&
      pa_mainloop_poll(loop_) >= 0) {
    pa_mainloop_dispatch(loop_);
  }
  poll_extra_fd_ = -1;
  poll_mask_ = nullptr;
  take_stop();
  return poll_extra_ready_;
}

void PulseSink::take_stop() {
  if (!take_pending_stop()) return;
  const bool was_playing = stream_ && !corked_;
  set_corked(true);
  // The cork goes out before the process stops.
  for (int i = 0; i < 4 && pa_mainloop_iterate(loop_, 0, nullptr) > 0; ++i) {
  }
  run_stop_action();
  if (was_playing) set_corked(false);
}

void PulseSink::pump() {
  // A connection's set-up is a dozen round trips: all of them that are
  // ready go now, rather than one per look.
  for (int i = 0; i < 32 && pa_mainloop_iterate(loop_, 0, nullptr) > 0; ++i) {
  }
  service();
}

void PulseSink::context_state(pa_context* c, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (c != s->context_) return;
  switch (pa_context_get_state(c)) {
    case PA_CONTEXT_READY: {
      pa_context_set_subscribe_callback(
          c,
          [](pa_context* ctx, pa_subscription_event_type_t t, std::uint32_t i, void* self) {
            mixer_changed(ctx, static_cast<unsigned>(t), i, self);
          },
          s);
      if (pa_operation* op =
              pa_context_subscribe(c, PA_SUBSCRIPTION_MASK_SINK_INPUT, nullptr, nullptr)) {
        pa_operation_unref(op);
      }
      pa_sample_spec spec{};
      spec.format = PA_SAMPLE_FLOAT32NE;
      spec.rate = static_cast<std::uint32_t>(s->rate_);
      spec.channels = 1;
      s->stream_ =
          pa_stream_new_with_proplist(c, s->stream_name_.c_str(), &spec, nullptr, s->props_);
      if (!s->stream_) {
        s->event_ = DeviceLink::Event::AttemptFailed;
        s->why_ = server_error(c);
        return;
      }
      pa_stream_set_state_callback(s->stream_, &PulseSink::stream_state, s);
      pa_stream_set_underflow_callback(s->stream_, &PulseSink::ran_dry, s);
      const auto bytes = [s](int ms) {
        return static_cast<std::uint32_t>(s->rate_ * ms / 1000 * sizeof(float));
      };
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<std::uint32_t>(-1);
      attr.tlength = bytes(sound_path::kServerHoldsMs);
      attr.prebuf = static_cast<std::uint32_t>(-1);  // the whole buffer, then play
      attr.minreq = bytes(sound_path::kServerRefillMs);
      attr.fragsize = static_cast<std::uint32_t>(-1);
      // The 40 ms are the whole latency, the sink's own part included.
      // Started corked: the stream runs only once it has sound.
      const auto flags =
          static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
      if (pa_stream_connect_playback(s->stream_, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        s->event_ = DeviceLink::Event::AttemptFailed;
        s->why_ = server_error(c);
      }
      break;
    }
    case PA_CONTEXT_FAILED:
    case PA_CONTEXT_TERMINATED:
      s->event_ = s->link_.up() ? DeviceLink::Event::Lost : DeviceLink::Event::AttemptFailed;
      s->why_ = server_error(c);
      break;
    default: break;
  }
}

void PulseSink::stream_state(pa_stream* st, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (st != s->stream_) return;
  switch (pa_stream_get_state(st)) {
    case PA_STREAM_READY: {
      s->corked_ = true;
      if (const pa_buffer_attr* a = pa_stream_get_buffer_attr(st); a && a->minreq > 0) {
        s->step_samples_ = std::max<std::size_t>(a->minreq / sizeof(float), 64);
      }
      s->event_ = DeviceLink::Event::AttemptUp;
      s->ask_mixer_level();
      break;
    }
    case PA_STREAM_FAILED:
    case PA_STREAM_TERMINATED:
      s->event_ = s->link_.up() ? DeviceLink::Event::Lost : DeviceLink::Event::AttemptFailed;
      s->why_ = server_error(s->context_);
      break;
    default: break;
  }
}

void PulseSink::ask_mixer_level() {
  if (!stream_ || !context_) return;
  if (pa_operation* op = pa_context_get_sink_input_info(context_, pa_stream_get_index(stream_),
                                                        &PulseSink::mixer_level, this)) {
    pa_operation_unref(op);
  }
}

void PulseSink::mixer_changed(pa_context* c, unsigned t, std::uint32_t index, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (c != s->context_ || !s->stream_ || index != pa_stream_get_index(s->stream_)) return;
  if ((t & PA_SUBSCRIPTION_EVENT_TYPE_MASK) == PA_SUBSCRIPTION_EVENT_CHANGE) s->ask_mixer_level();
}

void PulseSink::mixer_level(pa_context* c, const pa_sink_input_info* info, int eol, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (eol != 0 || !info || c != s->context_) return;
  const std::string line =
      sound_path::level_notice(info->mute != 0, pa_sw_volume_to_dB(pa_cvolume_max(&info->volume)));
  s->inaudible_ = !line.empty();
  if (s->inaudible_ && !s->level_said_) s->level_notice_ = line;
}

void PulseSink::held(const LivenessWatch& watch) {
  if (held_said_ || watch.running_ns() < sound_path::kHeldNs || !stream_) return;
  // The server tells each stream whether its sink is suspended, so asking
  // costs no round trip (a question to a null sink about itself, each
  // quarter second, held its start back by half a second).
  const bool suspended = pa_stream_is_suspended(stream_) == 1;
  if (!asked_since_start_ && !suspended) return;
  held_said_ = true;
  notice_(
      sound_path::held_notice(suspended ? sound_path::kHeldSuspended : sound_path::kHeldNotAsking));
}

void PulseSink::start_attempt() {
  drop_connection();
  event_ = DeviceLink::Event::None;
  context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "ZINGBAT", props_);
  if (!context_) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = "libpulse could not make a context";
    return;
  }
  pa_context_set_state_callback(context_, &PulseSink::context_state, this);
  // Never start a server of our own: that would block, and is the
  // desktop's business.
  if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
    event_ = DeviceLink::Event::AttemptFailed;
    why_ = server_error(context_);
  }
}

void PulseSink::drop_connection() {
  if (stream_) {
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
    stream_ = nullptr;
  }
  if (context_) {
    pa_context_set_state_callback(context_, nullptr, nullptr);
    pa_context_disconnect(context_);
    pa_context_unref(context_);
    context_ = nullptr;
  }
  corked_ = false;
  draining_ = false;
  set_stops_deferred(false);
  take_stop();  // one asked for meanwhile is still taken
}

void PulseSink::service() {
  const DeviceLink::Event e = event_;
  event_ = DeviceLink::Event::None;
  const DeviceLink::Step s = link_.tick(monotonic_ns(), e);
  if (s.drop) drop_connection();
  if (s.now_down) {
    go_silent(sound_path::lost_notice(why_));
  }
  if (s.start_attempt) start_attempt();
  if (s.now_up) found();
}

void PulseSink::lose(const std::string& why) {
  event_ = DeviceLink::Event::Lost;
  why_ = why;
  service();
}

void PulseSink::go_silent(const std::string& line) {
  // What was rendered for the lost stream is not heard later.
  synth_.consume(synth_.readable());
  fallback_.lost(monotonic_ns(), silent_from_ns_, idle_, closed_ ? std::string() : line);
  silent_from_ns_ = 0;
}

void PulseSink::found() {
  set_stops_deferred(true);
  fallback_.found();                // the stream's timeline is its own
  idle_ticks_ = kIdleTicksWritten;  // a stream only starts with a tone
}

// ---- writing ----------------------------------------------------------

std::size_t PulseSink::writable_samples() const {
  if (!stream_) return 0;
  const std::size_t n = pa_stream_writable_size(stream_);
  return n == static_cast<std::size_t>(-1) ? 0 : n / sizeof(float);
}

void PulseSink::set_corked(bool corked) {
  if (!stream_ || corked_ == corked) return;
  corked_ = corked;
  if (pa_operation* op = pa_stream_cork(stream_, corked ? 1 : 0, nullptr, nullptr)) {
    pa_operation_unref(op);
  }
}

void PulseSink::trigger() {
  // A sound shorter than the buffer would otherwise wait for more.
  if (!stream_ || corked_) return;
  if (pa_operation* op = pa_stream_trigger(stream_, nullptr, nullptr)) pa_operation_unref(op);
}

void PulseSink::ran_dry(pa_stream* st, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (st == s->stream_) s->ran_dry_ = true;
}

void PulseSink::write_samples(std::size_t n) {
  const std::int64_t now = monotonic_ns();
  // A sink that rewinds takes a stream that starts as data it may rewrite:
  // what it had already mixed ahead is not mixed again, so the stream's
  // first few milliseconds can be lost. They are silence, both for a
  // corked stream that starts and for one that ran dry (the process
  // stopped or starved for longer than the server holds). Both signs are
  // needed for the second: some servers say they ran dry while what was
  // written still plays.
  const bool dry = ran_dry_ && now - last_write_ns_ > 2 * sound_path::kServerHoldsMs * kNsPerMs;
  const bool lead_in = corked_ || dry;
  if (lead_in) asked_since_start_ = false;
  ran_dry_ = false;
  last_write_ns_ = now;
  set_corked(false);
  if (lead_in && pa_stream_write(stream_, lead_in_.data(), lead_in_.size() * sizeof(float), nullptr,
                                 0, PA_SEEK_RELATIVE) < 0) {
    lose(server_error(context_));
    return;
  }
  if (pa_stream_write(stream_, synth_.peek(), n * sizeof(float), nullptr, 0, PA_SEEK_RELATIVE) <
      0) {
    lose(server_error(context_));
    return;
  }
  synth_.consume(n);
  ++writes_;
}

void PulseSink::ask_timing() {
  if (!stream_) return;
  if (pa_operation* op = pa_stream_update_timing_info(stream_, &PulseSink::timing_answered, this)) {
    pa_operation_unref(op);
  }
}

void PulseSink::timing_answered(pa_stream* st, int /*success*/, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  // Any answer, even a refusal, comes from a server that is there.
  if (st == s->stream_) s->server_answered_ = true;
}

template <typename Done>
bool PulseSink::wait_alive(std::int64_t held_ns, std::int64_t limit_ns, Done done, bool sound_due) {
  const std::int64_t start = monotonic_ns();
  LivenessWatch watch(start, start + held_ns, continue_count());
  server_answered_ = false;
  bool answered = false;  // a server that answers and takes nothing holds the sound
  while (link_.up() && !done()) {
    run_once(kRoomPollMs);
    service();
    if (!link_.up()) break;
    if (server_answered_) {
      server_answered_ = false;
      answered = true;
      watch.heard_from();
    }
    if (sound_due && answered) held(watch);
    switch (watch.tick(monotonic_ns(), kRoomPollMs * kNsPerMs, continue_count())) {
      case LivenessWatch::Verdict::Wait: break;
      case LivenessWatch::Verdict::Ask: ask_timing(); break;
      case LivenessWatch::Verdict::Lost:
        silent_from_ns_ = watch.heard_until_ns();
        lose("the sound server stopped answering");
        return false;
    }
    // Only running time counts towards the limit, as for the watch.
    if (limit_ns >= 0 && watch.running_ns() >= limit_ns) break;
  }
  return link_.up();
}

bool PulseSink::wait_for_room() {
  // Any room at all ends the wait: a rewinding sink asks in odd sizes, and
  // a stream that has fallen back to prebuffering asks for nothing more
  // until what it was asked for is written.
  const std::int64_t held = std::max<std::int64_t>(
      0, std::int64_t{sound_path::kServerHoldsMs} * kNsPerMs -
             static_cast<std::int64_t>(writable_samples()) * kNsPerSecond / rate_);
  const bool room = wait_alive(
      held, -1, [this] { return writable_samples() > 0; }, true);
  if (room) asked_since_start_ = true;
  return room;
}

bool PulseSink::write_ready(bool all) {
  while (link_.up()) {
    const std::size_t have = synth_.readable();
    if (have == 0 || (!all && have < step_samples_)) return true;
    if (const std::size_t room = writable_samples(); room > 0) {
      write_samples(std::min(have, room));
      continue;
    }
    if (!wait_for_room()) return false;
  }
  return false;
}

void PulseSink::start_drain() {
  if (!stream_ || corked_ || draining_) return;
  draining_ = true;
  drain_after_ = writes_;
  if (pa_operation* op = pa_stream_drain(stream_, &PulseSink::drained, this)) {
    pa_operation_unref(op);
  } else {
    draining_ = false;
  }
}

void PulseSink::drained(pa_stream* st, int success, void* self) {
  auto* s = static_cast<PulseSink*>(self);
  if (st != s->stream_) return;
  s->draining_ = false;
  // Silence costs nothing: once all that was written is heard, and nothing
  // was written since, the stream stops taking the server's time.
  if (!s->idle_ || !success) return;
  if (s->writes_ == s->drain_after_) {
    s->set_corked(true);
  } else {
    s->start_drain();  // written to since: wait for that to be heard too
  }
}

// ---- the tone engine's side -------------------------------------------

void PulseSink::speaker_tick(std::uint16_t divisor) {
  take_stop();
  if (!link_.up()) {
    fallback_.silent().speaker_tick(divisor);
    if (divisor != 0) idle_ = false;
    const std::int64_t now = monotonic_ns();
    if (now >= next_service_ns_) {
      next_service_ns_ = now + kServiceEveryNs;
      pump();
    }
    return;
  }
  if (idle_ && divisor == 0) {
    if (idle_ticks_ < kIdleTicksWritten) {
      // A short pause keeps its exact length on the device's clock.
      synth_.tick(0);
      write_ready(false);
      if (++idle_ticks_ == kIdleTicksWritten) {
        synth_.flush_and_restart();
        write_ready(true);
        trigger();
        start_drain();
        idle_clock_.set_position_ns(monotonic_ns());
      }
      return;
    }
    // A long one follows the wall clock, and the stream is corked once
    // what it holds is heard.
    idle_clock_.tick(sound_path::kIdleMaxAheadNs, 0);
    const std::int64_t now = monotonic_ns();
    if (now >= next_service_ns_) {
      next_service_ns_ = now + kServiceEveryNs;
      pump();
    }
    return;
  }
  idle_ = false;
  if (divisor != 0 && inaudible_) {
    if (!level_said_ && !level_notice_.empty()) {
      level_said_ = true;
      notice_(level_notice_);
    }
    unheard_sound().tick_unheard();
  }
  synth_.tick(divisor);
  write_ready(false);
}

void PulseSink::speaker_idle() {
  if (idle_) return;
  idle_ = true;
  if (!link_.up()) {
    fallback_.silent().speaker_idle();
    return;
  }
  idle_ticks_ = 0;
  synth_.flush_and_restart();
  write_ready(true);
  trigger();
}

void PulseSink::sound_starts() {
  if (fallback_.active()) fallback_.silent().sound_starts();
}

void PulseSink::wait_for_input(int fd, int timeout_ms, const sigset_t* mask) {
  if (closed_) {
    RealTimeSink::wait_for_input(fd, timeout_ms, mask);
    return;
  }
  // Nothing is written while the main flow waits for a key: the stream
  // plays out what it has and is then corked (see drained()).
  if (link_.up()) {
    write_ready(true);
    trigger();
    start_drain();
  }
  const std::int64_t start = monotonic_ns();
  for (;;) {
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

void PulseSink::close() {
  if (closed_) return;
  closed_ = true;
  if (link_.up()) {
    // What was made is heard in full, and nothing after it.
    if (!idle_) {
      idle_ = true;
      synth_.flush_and_restart();
    }
    write_ready(true);
    if (writes_ > 0 && !corked_) {
      trigger();
      start_drain();
      // A live server is waited for, as long as it may take to start
      // (a null sink takes two seconds), up to kEndWaitMs; one that
      // stops answering keeps the rest.
      wait_alive(0, kEndWaitMs * kNsPerMs, [this] { return !draining_; });
    }
  }
  drop_connection();
}

}  // namespace zb
