#include "host/audio/device/sdl_reopener.h"

#include <chrono>
#include <memory>

#include "host/signals_held.h"

namespace zb {

SdlReopener::SdlReopener(SDL_AudioDeviceID lost, const SDL_AudioSpec& want, std::string driver)
    : shared_(std::make_shared<Shared>()) {
  // A thread starts with the signal mask of the thread that makes it: with
  // all held here, there is no moment in which it could take one.
  auto* job = new Job{shared_, lost, want, std::move(driver)};
  {
    SignalsHeld held;
    thread_ = SDL_CreateThread(&SdlReopener::run, "zb-reopen", job);
  }
  if (!thread_) {
    // No thread: the lost device stays open and the run stays silent.
    delete job;
    shared_->ended.store(true, std::memory_order_release);
  }
}

SdlReopener::~SdlReopener() { stop(0); }

int SdlReopener::run(void* job_) {
  const std::unique_ptr<Job> job(static_cast<Job*>(job_));
  Shared* s = job->shared.get();
  const SDL_AudioSpec want = job->want;
  // The driver's own connection may have died with the device (SDL's sound
  // server driver keeps one for all its devices), so the audio part of SDL
  // is started afresh for each attempt, with the driver that played.
  SDL_CloseAudioDevice(job->lost);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  if (!job->driver.empty()) SDL_SetHint(SDL_HINT_AUDIODRIVER, job->driver.c_str());
  std::unique_lock lock(s->m);
  while (!s->stop) {
    const auto next =
        std::chrono::steady_clock::now() + std::chrono::nanoseconds(sound_path::kRetryNs);
    lock.unlock();
    std::optional<Opened> got;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
      SDL_AudioSpec have{};
      if (SDL_AudioDeviceID d = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0)) {
        got = Opened{d, have.samples};
      } else {
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
      }
    }
    lock.lock();
    if (got) {
      s->opened = got;
      break;
    }
    s->cv.wait_until(lock, next, [&] { return s->stop; });
  }
  s->ended.store(true, std::memory_order_release);
  s->cv.notify_all();
  return 0;
}

std::optional<SdlReopener::Opened> SdlReopener::take() {
  if (!shared_->ended.load(std::memory_order_acquire)) return std::nullopt;
  if (thread_) {
    SDL_WaitThread(thread_, nullptr);  // it has only to return
    thread_ = nullptr;
  }
  std::lock_guard lock(shared_->m);
  std::optional<Opened> o = shared_->opened;
  shared_->opened.reset();
  return o;
}

bool SdlReopener::stop(int wait_ms) {
  if (!thread_) return true;
  std::unique_lock lock(shared_->m);
  shared_->stop = true;
  shared_->cv.notify_all();
  const bool ended = shared_->cv.wait_for(lock, std::chrono::milliseconds(wait_ms), [&] {
    return shared_->ended.load(std::memory_order_acquire);
  });
  lock.unlock();
  if (ended) {
    SDL_WaitThread(thread_, nullptr);
  } else {
    SDL_DetachThread(thread_);  // it keeps `shared_` alive by its own copy
  }
  thread_ = nullptr;
  return ended;
}

}  // namespace zb
