// Brings a lost SDL device back without the main flow ever waiting on SDL.
// A thread of its own closes the lost device and then tries to open the
// default device again every sound_path::kRetryNs, the first time at once. SDL's device calls can block
// for seconds (its sound server driver after the server died, or closing a
// device whose thread is stuck on a stopped server), so while this thread
// lives it is the only caller of SDL; the main flow only looks at the slot
// where a device it opened is left, which never blocks. The thread touches
// nothing of the sink but the audio format it was given: the device opens paused,
// so its callback is not called until the main flow starts it.
#pragma once
#include <SDL.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "host/audio/sound_path.h"

namespace zb {

class SdlReopener {
 public:
  struct Opened {
    SDL_AudioDeviceID device;
    std::size_t samples;  // the device's buffer
  };

  // Takes over `lost` (closed by the thread, never by the caller) and
  // opens with `want` through the driver `driver` (empty: SDL's choice).
  // Made while every signal is held back, so that neither this thread nor
  // the ones SDL starts from it take a signal.
  SdlReopener(SDL_AudioDeviceID lost, const SDL_AudioSpec& want, std::string driver);
  // Ends as stop(0) does.
  ~SdlReopener();
  SdlReopener(const SdlReopener&) = delete;
  SdlReopener& operator=(const SdlReopener&) = delete;

  // Never blocks: the device, opened and paused, once the thread has made
  // it; SDL is then the main flow's again (the thread has ended).
  std::optional<Opened> take();

  // Stops trying and waits up to `wait_ms` for an SDL call under way. True:
  // the thread has ended, SDL is the caller's again, and take() tells
  // whether a device was opened. False: the thread is still inside SDL and
  // is left to itself; the caller makes no more SDL calls.
  bool stop(int wait_ms);

 private:
  struct Shared {
    std::mutex m;
    std::condition_variable cv;
    bool stop = false;
    std::atomic<bool> ended{false};  // the thread makes no more SDL calls
    std::optional<Opened> opened;
  };
  struct Job {
    std::shared_ptr<Shared> shared;
    SDL_AudioDeviceID lost;
    SDL_AudioSpec want;
    std::string driver;
  };
  static int run(void* job);  // takes `job` (a Job) over

  std::shared_ptr<Shared> shared_;
  // One of SDL's own threads: SDL keeps what it needs for each thread (its
  // error text) and frees it only when a thread of its own ends.
  SDL_Thread* thread_ = nullptr;
};

}  // namespace zb
