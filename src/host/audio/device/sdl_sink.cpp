#include "host/audio/device/sdl_sink.h"

#include <SDL.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "host/audio/liveness_watch.h"
#include "host/audio/stream_identity.h"
#include "host/audio/unheard_sound.h"
#include "host/signal_bridge.h"
#include "host/signals_held.h"

namespace zb {

namespace {

// The sound libraries write their own complaints to standard error (ALSA's
// "cannot find card" lines when there is no card). The reason that matters
// comes from SDL_GetError, so standard error is closed to them while SDL
// looks for a device.
class QuietStderr {
 public:
  QuietStderr() {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (saved_ >= 0 && null >= 0) dup2(null, STDERR_FILENO);
    if (null >= 0) ::close(null);
  }
  ~QuietStderr() {
    if (saved_ < 0) return;
    dup2(saved_, STDERR_FILENO);
    ::close(saved_);
  }
  QuietStderr(const QuietStderr&) = delete;
  QuietStderr& operator=(const QuietStderr&) = delete;

 private:
  int saved_ = -1;
};

std::string one_line(const char* text) {
  std::string s = text && *text ? text : "no audio driver could open a device";
  std::replace(s.begin(), s.end(), '\n', ' ');
  return s;
}

constexpr const char* kServerLatencyVar = "PULSE_LATENCY_MSEC";

// Asks libpulse, which SDL's sound-server driver uses, for a larger server
// buffer, unless the user chose one. Forgotten again when SDL opens no
// device, so that the server sink's own stream keeps its own request.
class ServerBufferAsk {
 public:
  ServerBufferAsk() {
    if (std::getenv(kServerLatencyVar)) return;
    set_ =
        setenv(kServerLatencyVar, std::to_string(sound_path::kSdlServerBufferMs).c_str(), 0) == 0;
  }
  ~ServerBufferAsk() {
    if (set_ && !keep_) unsetenv(kServerLatencyVar);
  }
  void keep() { keep_ = true; }
  ServerBufferAsk(const ServerBufferAsk&) = delete;
  ServerBufferAsk& operator=(const ServerBufferAsk&) = delete;

 private:
  bool set_ = false;
  bool keep_ = false;
};

// How the stream names itself in the mixer (stream_identity.h). SDL's hints
// carry the application's name, the stream's and the role; the rest (the
// application's id, its icon, PulseAudio's restore entry) SDL has no hint
// for, so it goes to the client libraries through their environment, in
// front of what the user has there, which so still wins. Taken back when
// SDL opens nothing, as the server buffer is.
class SdlIdentity {
 public:
  explicit SdlIdentity(const std::string& stream_name) {
    namespace id = stream_identity;
    SDL_SetHint(SDL_HINT_APP_NAME, id::kAppName);
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_NAME, stream_name.c_str());
    SDL_SetHint(SDL_HINT_AUDIO_DEVICE_STREAM_ROLE, id::kRole);
    const std::string app_id = id::kAppId;
    const std::string icon = id::kIconName;
    pulse_.put(std::string("application.id='") + app_id + "' application.icon_name='" + icon +
               "' media.role='" + id::kRole + "' module-stream-restore.id='" + id::kRestoreId +
               "'");
    // PipeWire's own client library gives the process's name and id to
    // the client, not to the stream, where the mixer looks for them.
    pipewire_.put("application.id=" + app_id + " application.icon-name=" + icon +
                  " application.process.binary=" + program_invocation_short_name +
                  " application.process.id=" + std::to_string(getpid()));
  }
  void keep() {
    pulse_.keep = true;
    pipewire_.keep = true;
  }

 private:
  // One variable, ours in front of the user's.
  struct Put {
    explicit Put(const char* n) : name(n) {}
    Put(const Put&) = delete;
    Put& operator=(const Put&) = delete;
    const char* name;
    std::string before;
    bool had = false;
    bool set = false;
    bool keep = false;
    void put(const std::string& ours) {
      const char* v = std::getenv(name);
      had = v != nullptr;
      if (v) before = v;
      // PipeWire's may be a JSON object: ours go inside its braces.
      const std::size_t brace = before.find_first_not_of(" \t");
      const std::string both =
          brace != std::string::npos && before[brace] == '{'
              ? before.substr(0, brace + 1) + " " + ours + " " + before.substr(brace + 1)
              : ours + " " + before;
      set = setenv(name, (had ? both : ours).c_str(), 1) == 0;
    }
    ~Put() {
      if (!set || keep) return;
      if (had) {
        setenv(name, before.c_str(), 1);
      } else {
        unsetenv(name);
      }
    }
  };
  Put pulse_{"PULSE_PROP"};
  Put pipewire_{"PIPEWIRE_PROPS"};
};

// What libpulse was asked to hold, in samples (0: its own default, which
// for SDL's driver is the one device buffer).
std::size_t server_buffer_samples(int rate) {
  const char* v = std::getenv(kServerLatencyVar);
  const long ms = v ? std::strtol(v, nullptr, 10) : 0;
  return ms > 0 && ms < 10'000
             ? static_cast<std::size_t>(rate) * static_cast<std::size_t>(ms) / 1000
             : 0;
}

std::int64_t deadline_after_ms(int ms) { return monotonic_ns() + std::int64_t{ms} * 1'000'000; }

// The device buffer for SDL's driver `driver`, in samples: 10 ms, or for
// PipeWire the server's whole buffer (see sound_path::kSdlServerBufferMs).
std::uint16_t device_buffer_samples(const std::string& driver, int rate) {
  long ms_num = sound_path::kDeviceBufferMs;
  long ms_den = 1000;
  if (driver == "pipewire") {
    ms_num = sound_path::kSdlServerBufferMs;
    // The user's own "frames/rate", as PipeWire reads it.
    long frames = 0;
    long per = 0;
    if (const char* v = std::getenv("PIPEWIRE_LATENCY");
        v && std::sscanf(v, "%ld/%ld", &frames, &per) == 2 && frames > 0 && per > 0) {
      ms_num = frames;
      ms_den = per;
    }
  }
  const long n = rate * ms_num / ms_den;
  return static_cast<std::uint16_t>(std::clamp<long>(n, 32, 8192));
}

SDL_AudioSpec wanted(int rate, std::uint16_t samples, void* sink, SDL_AudioCallback callback) {
  SDL_AudioSpec want{};
  want.freq = rate;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = samples;
  want.callback = callback;
  want.userdata = sink;
  return want;
}

// Waits for the callback's next post, until the absolute deadline.
bool wait_post(sem_t* s, std::int64_t deadline_ns) {
  const timespec t = timespec_of_ns(deadline_ns);
  return sem_clockwait(s, CLOCK_MONOTONIC, &t) == 0;
}

}  // namespace

SdlSink::SdlSink(int sample_rate, NoticeFn notice)
    : rate_(sample_rate), notice_(std::move(notice)), synth_(sample_rate), fallback_(notice_) {
  sem_init(&progress_, 0, 0);
  idle_clock_.set_position_ns(monotonic_ns());
}

std::unique_ptr<SdlSink> SdlSink::open(int sample_rate, NoticeFn notice,
                                       const std::string& stream_name, std::string& why) {
  std::unique_ptr<SdlSink> sink(new SdlSink(sample_rate, std::move(notice)));
  if (!sink->start(stream_name, why)) return nullptr;
  return sink;
}

bool SdlSink::start(const std::string& stream_name, std::string& why) {
  QuietStderr quiet;
  // The threads SDL starts here (its device's, a sound server's) take no
  // signal: the terminal layer's handlers must run in the main flow, one
  // at a time. SDL itself keeps only some signals off its threads, not the
  // job-control ones, and a continue signal handled on SDL's thread made
  // the terminal raw again just after an end signal had put it back. A
  // thread starts with the signal mask of the thread that makes it.
  SignalsHeld held;
  ServerBufferAsk ask;
  SdlIdentity identity(stream_name);
  // The terminal layer owns the signals; SDL must not take SIGINT/SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  closed_ = true;  // nothing to close until the device is open
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = one_line(SDL_GetError());
    return false;
  }
  if (const char* d = SDL_GetCurrentAudioDriver()) driver_ = d;
  device_samples_ = device_buffer_samples(driver_, rate_);
  const SDL_AudioSpec want = wanted(rate_, device_samples_, this, &SdlSink::callback);
  SDL_AudioSpec have{};
  // No changes allowed: SDL converts to whatever the device takes, so the
  // callback always sees the format asked for.
  device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
  if (device_ == 0) {
    why = one_line(SDL_GetError());
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return false;
  }
  closed_ = false;
  ask.keep();  // a reopened device asks the same
  identity.keep();
  // Where a sound server runs, the default device of SDL's ALSA driver is
  // that server too (Debian's ALSA configuration then makes it the pulse
  // plugin), whose stream can take nothing for a second or more while the
  // server starts its sink: so ALSA's device is asked after through the
  // server as well, and taken for lost only when none answers.
  if (driver_ == "pulseaudio" || driver_ == "pipewire" || driver_ == "alsa") {
    probe_ = std::make_unique<ServerProbe>();
    probe_->ask_mixer_level();
  }
  set_bounds(have.samples);
  start_device();
  return true;
}

void SdlSink::set_bounds(std::size_t device_samples) {
  const std::size_t tick_samples =
      (static_cast<std::size_t>(rate_) * SquareSynth::kTickPeriods + SquareSynth::kTimerHz - 1) /
      SquareSynth::kTimerHz;
  // Filled to one buffer above the low mark: the device's next buffer
  // leaves the low mark (and at most the one tick by which the fill
  // overshoots), which wakes the main flow. A driver that insists on huge
  // buffers gets a ring's eighth per buffer at most.
  const std::size_t buffer =
      std::max<std::size_t>(1, std::min(device_samples, sound_path::kRingSamples / 8));
  const std::size_t low_samples = static_cast<std::size_t>(rate_) * sound_path::kRingLowMs / 1000;
  const std::size_t low_buffers = std::max<std::size_t>(1, (low_samples + buffer - 1) / buffer);
  ring_bound_ = (low_buffers + 1) * buffer;
  ring_low_ = low_buffers * buffer + tick_samples;
  const std::size_t server = driver_ == "pulseaudio" ? server_buffer_samples(rate_) : 0;
  server_buffers_ =
      static_cast<int>((server + device_samples - 1) / std::max<std::size_t>(device_samples, 1));
  raise_callback_thread_.store(driver_ == "pipewire", std::memory_order_relaxed);
}

SdlSink::~SdlSink() {
  close();
  sem_destroy(&progress_);
}

void SdlSink::callback(void* self, std::uint8_t* stream, int len) {
  auto* s = static_cast<SdlSink*>(self);
  // SDL raises its own device threads to the priority sound needs; a
  // driver that calls back from a thread of its own (PipeWire's) leaves it
  // at the priority of a busy loop, which then makes it miss the graph's
  // cycle. SDL asks the system, or RealtimeKit, and a refusal changes
  // nothing.
  if (s->raise_callback_thread_.exchange(false, std::memory_order_relaxed)) {
    SDL_SetThreadPriority(SDL_THREAD_PRIORITY_TIME_CRITICAL);
  }
  float* out = reinterpret_cast<float*>(stream);
  const std::size_t n = static_cast<std::size_t>(len) / sizeof(float);
  // A buffer is taken whole or not at all, so sound that is still being
  // written (the start of a tone, or a late main flow) is heard later in
  // one piece instead of with silence cut into it. Only a complete sound
  // is played out to its end in a shorter piece.
  const std::size_t held = s->ring_.size();
  const bool whole =
      held >= n || s->complete_until_.load(std::memory_order_acquire) >= s->ring_.write_position();
  const std::size_t got = whole ? s->ring_.pop(out, n) : 0;
  std::fill(out + got, out + n, 0.0f);
  // Muted, the sound still moves on in time; only silence is heard.
  if (sound_muted()) std::fill(out, out + n, 0.0f);
  s->callbacks_.fetch_add(1, std::memory_order_release);
  if (s->ring_.size() <= s->wake_at_or_below_.load(std::memory_order_acquire))
    sem_post(&s->progress_);
}

void SdlSink::transfer() {
  // Straight from the synthesizer's buffer; what does not fit goes after
  // the next wait.
  synth_.consume(ring_.push(synth_.peek(), synth_.readable()));
}

LivenessWatch::Verdict SdlSink::wait_a_slice(LivenessWatch& watch, std::uint64_t& calls) {
  wait_post(&progress_, monotonic_ns() + kSliceNs);
  // A callback is a sign of life even when it took no sound (a buffer is
  // taken whole or not at all); so is the server's answer.
  if (const std::uint64_t c = callbacks_.load(std::memory_order_acquire); c != calls) {
    calls = c;
    watch.heard_from();
  }
  if (probe_ && probe_->answered()) {
    watch.heard_from();
    server_answered_ = true;
  }
  const LivenessWatch::Verdict v = watch.tick(monotonic_ns(), kSliceNs, continue_count());
  // Without a server to ask (ALSA with none running, SDL's disk driver),
  // the ask goes unanswered: a device that takes nothing for that long is
  // lost.
  if (v == LivenessWatch::Verdict::Ask && probe_) probe_->ask();
  return v;
}

bool SdlSink::wait_for_progress() {
  const std::uint64_t seen = ring_.read_position();
  std::uint64_t calls = callbacks_.load(std::memory_order_acquire);
  // Where the ear is once the ring has played: a device found lost takes
  // the timeline over from there.
  LivenessWatch watch(monotonic_ns(), heard_end_ns(), continue_count());
  server_answered_ = false;
  for (;;) {
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
      lose("SDL reports it stopped", watch.heard_until_ns());
      return false;
    }
    const LivenessWatch::Verdict v = wait_a_slice(watch, calls);
    if (ring_.read_position() != seen) return true;
    // A server that answers and takes nothing holds the sound back; a
    // device that has taken nothing since it started is not counted (a
    // fresh null sink takes its first sound after two seconds). Through
    // ALSA the server sits behind ALSA's pulse plugin, whose own buffer
    // takes sound while the sink has not started: its start looks like a
    // hold there, so that driver says none.
    if (server_answered_ && !held_said_ && seen != started_at_ && driver_ != "alsa" &&
        watch.running_ns() >= sound_path::kHeldNs) {
      held_said_ = true;
      notice_(sound_path::held_notice(sound_path::kHeldNotAsking));
    }
    if (v == LivenessWatch::Verdict::Lost) {
      lose(driver_ != "alsa" && probe_ ? "the sound server stopped answering"
                                       : "it took no sound for over a second",
           watch.heard_until_ns());
      return false;
    }
  }
}

void SdlSink::pace() {
  if (ring_.size() <= ring_bound_) return;
  wake_at_or_below_.store(ring_low_, std::memory_order_release);
  while (ring_.size() > ring_low_) {
    if (!wait_for_progress()) return;
  }
}

void SdlSink::start_device() {
  const std::uint64_t from = callbacks_.load(std::memory_order_acquire);
  const std::uint64_t first = from + static_cast<std::uint64_t>(std::max(1, server_buffers_));
  wake_at_or_below_.store(SIZE_MAX, std::memory_order_release);  // every buffer, for now
  SDL_PauseAudioDevice(device_, 0);
  const std::int64_t give_up = deadline_after_ms(sound_path::kSdlPrimeWaitMs);
  while (callbacks_.load(std::memory_order_acquire) < first && monotonic_ns() < give_up) {
    wait_post(&progress_, give_up);
  }
  wake_at_or_below_.store(0, std::memory_order_release);
  while (sem_trywait(&progress_) == 0) {
  }
  started_at_ = ring_.read_position();
}

void SdlSink::lose(const std::string& why, std::int64_t heard_until_ns) {
  // The wait that found the loss is not added to the run. Found only
  // while a tone sounds (in pace()), so said at once.
  fallback_.lost(monotonic_ns(), heard_until_ns, idle_, sound_path::lost_notice(why));
  // From here SDL is the reopener's: even closing the lost device may wait
  // for a device thread that is stuck on a server that does not answer.
  // Its callback may still run meanwhile and drain the ring; nothing else
  // reads or writes the ring until the device is closed.
  reopener_ = std::make_unique<SdlReopener>(
      device_, wanted(rate_, device_samples_, this, &SdlSink::callback), driver_);
  device_ = 0;
}

void SdlSink::take_reopened() {
  if (!reopener_) return;
  const std::optional<SdlReopener::Opened> opened = reopener_->take();
  if (!opened) return;
  reopener_.reset();
  // The new device is paused and the lost one closed, so no callback runs:
  // what the ring still held for the lost device is dropped (what was
  // missed is missed), and the sound goes on from the current tick.
  device_ = opened->device;
  set_bounds(opened->samples);
  ring_.discard();
  synth_.consume(synth_.readable());
  complete_until_.store(ring_.write_position(), std::memory_order_release);
  paused_ = false;
  start_device();
  const std::int64_t silent_until = fallback_.found();
  const std::int64_t now = monotonic_ns();
  idle_clock_.set_position_ns(std::max(now, silent_until));
  // The device's first buffers may take longer than the silent timeline
  // was ahead (a server that has mixed ahead asks for none of them soon):
  // a tone goes on where the run's time is, not where the wait began.
  if (!idle_) owed_ns_ = std::max<std::int64_t>(0, now - silent_until);
}

std::int64_t SdlSink::heard_end_ns() const {
  return monotonic_ns() + static_cast<std::int64_t>(ring_.size()) * kNsPerSecond / rate_;
}

void SdlSink::sound_starts() {
  take_reopened();
  if (fallback_.active()) fallback_.silent().sound_starts();
}

void SdlSink::wait_for_input(int fd, int timeout_ms, const sigset_t* mask) {
  take_reopened();
  if (!fallback_.active() && !closed_ && !paused_ && ring_.size() == 0) {
    // Nothing left to hear: the device stops asking for sound.
    SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
  }
  RealTimeSink::wait_for_input(fd, timeout_ms, mask);
}

void SdlSink::speaker_tick(std::uint16_t divisor) {
  take_reopened();
  if (fallback_.active()) {
    // The driver's state is kept, for a device that comes back.
    if (divisor != 0) idle_ = false;
    fallback_.silent().speaker_tick(divisor);
    return;
  }
  if (owed_ns_ > 0) {
    // Time the return's start took: the tone's ticks pass unheard.
    owed_ns_ -= PaceClock::kTickNs;
    if (divisor != 0) idle_ = false;
    synth_.tick(divisor);
    synth_.consume(synth_.readable());
    return;
  }
  if (paused_) {
    paused_ = false;
    SDL_PauseAudioDevice(device_, 0);
  }
  if (idle_) {
    if (divisor == 0) {
      // Idle, the timeline follows the wall clock and nothing is queued,
      // so the next tone is heard as soon as it starts.
      idle_clock_.tick(sound_path::kIdleMaxAheadNs, 0);
      return;
    }
    idle_ = false;
    // While the last sound still plays out, the idle ticks after it keep
    // their length as silence; once it has played out the ear hears
    // silence already and the tone starts at once.
    const std::int64_t ahead_ns = idle_clock_.position_ns() - heard_end_ns();
    if (ring_.size() > 0 && ahead_ns > 0) {
      const auto n = static_cast<std::size_t>(ahead_ns * rate_ / kNsPerSecond);
      ring_.push_silence(std::min(n, ring_bound_));
    }
  }
  if (divisor != 0 && probe_ && !probe_->level_notice().empty()) {
    if (!level_said_) notice_(probe_->level_notice());
    level_said_ = true;
    unheard_sound().tick_unheard();
  }
  synth_.tick(divisor);
  transfer();
  pace();
}

void SdlSink::speaker_idle() {
  take_reopened();
  if (fallback_.active()) {
    idle_ = true;
    fallback_.silent().speaker_idle();
    return;
  }
  if (idle_) return;
  idle_ = true;
  owed_ns_ = 0;  // the idle timeline follows the clock from the ring's end
  synth_.flush_and_restart();
  transfer();
  complete_until_.store(ring_.write_position(), std::memory_order_release);
  // The idle timeline starts where the ear will be when the ring runs dry.
  idle_clock_.set_position_ns(heard_end_ns());
}

void SdlSink::close() {
  if (closed_) return;
  closed_ = true;
  if (!fallback_.active()) {
    // What was made is heard to its end: the ring plays out, short last
    // piece included, then one more buffer so that the device does not
    // stop inside the last one, and as many as the server holds beyond it.
    if (paused_) SDL_PauseAudioDevice(device_, 0);
    wake_at_or_below_.store(SIZE_MAX, std::memory_order_release);  // every buffer from here
    complete_until_.store(ring_.write_position(), std::memory_order_release);
    const std::uint64_t after = 2 + static_cast<std::uint64_t>(server_buffers_);
    std::uint64_t silent_from = ring_.size() == 0 ? callbacks_.load() : UINT64_MAX;
    // As long as the device takes buffers or its server answers (a server
    // may take two seconds to start), up to kDrainWaitMs of running time.
    const std::int64_t now = monotonic_ns();
    LivenessWatch watch(now, now, continue_count());
    std::uint64_t calls = callbacks_.load();
    while (watch.running_ns() < std::int64_t{kDrainWaitMs} * 1'000'000) {
      if (silent_from == UINT64_MAX && ring_.size() == 0) silent_from = callbacks_.load();
      if (silent_from != UINT64_MAX && callbacks_.load() >= silent_from + after) break;
      if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) break;
      if (wait_a_slice(watch, calls) == LivenessWatch::Verdict::Lost) break;  // it keeps the rest
    }
  }
  if (reopener_) {
    // Lost: SDL is the reopener's until it has ended. One still inside SDL
    // (closing a device stuck on a stopped server, or an open that waits)
    // is not waited for long, and SDL is then left alone to the end, so
    // nothing here can hang on it nor pull SDL away from under it.
    const bool ended = reopener_->stop(kEndWaitMs);
    const std::optional<SdlReopener::Opened> opened = ended ? reopener_->take() : std::nullopt;
    reopener_.reset();
    if (!opened) return;  // SDL's audio part was already quit, or is not ours
    device_ = opened->device;
  }
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace zb
