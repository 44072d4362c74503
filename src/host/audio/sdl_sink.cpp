#include "host/audio/sdl_sink.h"

#include <SDL.h>
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "host/audio/audio_device.h"

namespace zb {

namespace {

// Every signal held back in this thread while it lives; what was held
// before is held again after.
class SignalsHeld {
 public:
  SignalsHeld() {
    sigset_t all;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

constexpr std::int64_t kNsPerSecond = 1'000'000'000;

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

std::int64_t deadline_after_ms(int ms) { return monotonic_ns() + std::int64_t{ms} * 1'000'000; }

// Waits for the callback's next post, until the absolute deadline.
bool wait_post(sem_t* s, std::int64_t deadline_ns) {
  const timespec t = timespec_of_ns(deadline_ns);
  return sem_clockwait(s, CLOCK_MONOTONIC, &t) == 0;
}

}  // namespace

SdlSink::SdlSink(int sample_rate, NoticeFn notice)
    : rate_(sample_rate),
      notice_(std::move(notice)),
      synth_(sample_rate) {
  sem_init(&progress_, 0, 0);
  idle_clock_.set_position_ns(monotonic_ns());
}

std::unique_ptr<SdlSink> SdlSink::open(int sample_rate, NoticeFn notice, std::string& why) {
  std::unique_ptr<SdlSink> sink(new SdlSink(sample_rate, std::move(notice)));
  if (!sink->start(why)) return nullptr;
  return sink;
}

bool SdlSink::start(std::string& why) {
  QuietStderr quiet;
  // The threads SDL starts here (its device's, a sound server's) take no
  // signal: the terminal layer's handlers must run in the main flow, one
  // at a time. SDL itself keeps only some signals off its threads, not the
  // job-control ones, and a continue signal handled on SDL's thread made
  // the terminal raw again just after an end signal had put it back. A
  // thread starts with the signal mask of the thread that makes it.
  SignalsHeld held;
  // The terminal layer owns the signals; SDL must not take SIGINT/SIGTERM.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  closed_ = true;  // nothing to close until the device is open
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
    why = one_line(SDL_GetError());
    return false;
  }
  SDL_AudioSpec want{};
  want.freq = rate_;
  want.format = AUDIO_F32SYS;
  want.channels = 1;
  want.samples = static_cast<Uint16>(rate_ * kDeviceBufferMs / 1000);
  want.callback = &SdlSink::callback;
  want.userdata = this;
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
  set_bounds(have.samples);
  SDL_PauseAudioDevice(device_, 0);
  return true;
}

void SdlSink::set_bounds(std::size_t device_samples) {
  const std::size_t tick_samples =
      (static_cast<std::size_t>(rate_) * SquareSynth::kTickPeriods + SquareSynth::kTimerHz - 1) /
      SquareSynth::kTimerHz;
  // At least three device buffers, so that one whole buffer is always left
  // when the main flow is woken (a driver may insist on a larger buffer).
  ring_bound_ = std::max(static_cast<std::size_t>(rate_) * kRingBoundMs / 1000, 3 * device_samples);
  ring_bound_ = std::min(ring_bound_, kRingSamples / 2);
  // Two device buffers below the bound, plus the one tick by which the
  // fill may overshoot it: the callback's second buffer wakes the main
  // flow with a whole buffer still in the ring.
  ring_low_ = ring_bound_ - std::min(ring_bound_, 2 * device_samples) + tick_samples;
}

SdlSink::~SdlSink() {
  close();
  sem_destroy(&progress_);
}

void SdlSink::callback(void* self, std::uint8_t* stream, int len) {
  auto* s = static_cast<SdlSink*>(self);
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
  if (s->ring_.size() <= s->wake_at_or_below_.load(std::memory_order_acquire)) sem_post(&s->progress_);
}

void SdlSink::transfer() {
  // Straight from the synthesizer's buffer; what does not fit goes after
  // the next wait.
  synth_.consume(ring_.push(synth_.peek(), synth_.readable()));
}

bool SdlSink::wait_for_progress() {
  const std::uint64_t seen = ring_.read_position();
  const std::int64_t give_up = deadline_after_ms(kLostAfterMs);
  for (;;) {
    if (SDL_GetAudioDeviceStatus(device_) != SDL_AUDIO_PLAYING) {
      lose("SDL reports it stopped", false);
      return false;
    }
    const std::int64_t now = monotonic_ns();
    if (now >= give_up) {
      lose("it took no sound for half a second", true);
      return false;
    }
    // Checked again at least every 100 ms, in case the device stops
    // without calling back.
    wait_post(&progress_, std::min(give_up, now + 100'000'000));
    if (ring_.read_position() != seen) return true;
  }
}

void SdlSink::pace() {
  if (ring_.size() <= ring_bound_) return;
  wake_at_or_below_.store(ring_low_, std::memory_order_release);
  while (ring_.size() > ring_low_) {
    if (!wait_for_progress()) return;
  }
}

void SdlSink::lose(const std::string& why, bool device_may_hang) {
  device_may_hang_ = device_may_hang;
  if (!device_may_hang) SDL_PauseAudioDevice(device_, 1);
  fallback_ = std::make_unique<PacedSilentSink>();
  fallback_->set_bell(true);
  if (idle_) fallback_->speaker_idle();
  if (notice_) notice_("The sound device was lost, so the run goes on without sound (" + why + ").");
}

std::int64_t SdlSink::heard_end_ns() const {
  return monotonic_ns() + static_cast<std::int64_t>(ring_.size()) * kNsPerSecond / rate_;
}

void SdlSink::sound_starts() {
  if (fallback_) fallback_->sound_starts();
}

void SdlSink::wait_for_input(int fd, int timeout_ms, const sigset_t* mask) {
  if (!fallback_ && !closed_ && !paused_ && ring_.size() == 0) {
    // Nothing left to hear: the device stops asking for sound.
    SDL_PauseAudioDevice(device_, 1);
    paused_ = true;
  }
  DeviceSink::wait_for_input(fd, timeout_ms, mask);
}

void SdlSink::speaker_tick(std::uint16_t divisor) {
  if (fallback_) {
    fallback_->speaker_tick(divisor);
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
      idle_clock_.tick(PacedSilentSink::kIdleMaxAheadNs, 0);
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
  synth_.tick(divisor);
  transfer();
  pace();
}

void SdlSink::speaker_idle() {
  if (fallback_) {
    fallback_->speaker_idle();
    return;
  }
  if (idle_) return;
  idle_ = true;
  synth_.flush_and_restart();
  transfer();
  complete_until_.store(ring_.write_position(), std::memory_order_release);
  // The idle timeline starts where the ear will be when the ring runs dry.
  idle_clock_.set_position_ns(heard_end_ns());
}

void SdlSink::close() {
  if (closed_) return;
  closed_ = true;
  if (!fallback_) {
    // What was made is heard to its end: the ring plays out, short last
    // piece included, and then one more buffer so that the device does not
    // stop inside the last one.
    if (paused_) SDL_PauseAudioDevice(device_, 0);
    wake_at_or_below_.store(SIZE_MAX, std::memory_order_release);  // every buffer from here
    complete_until_.store(ring_.write_position(), std::memory_order_release);
    const std::int64_t give_up =
        heard_end_ns() + 2 * std::int64_t{kDeviceBufferMs} * 1'000'000 + 200'000'000;
    std::uint64_t silent_from = ring_.size() == 0 ? callbacks_.load() : UINT64_MAX;
    while (monotonic_ns() < give_up) {
      if (silent_from == UINT64_MAX && ring_.size() == 0) silent_from = callbacks_.load();
      if (silent_from != UINT64_MAX && callbacks_.load() >= silent_from + 2) break;
      wait_post(&progress_, give_up);
    }
  }
  if (device_may_hang_) return;  // closing would wait for a device thread that may never return
  SDL_CloseAudioDevice(device_);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

}  // namespace zb
