// The sound layer's side of the signal bridge (host/signal_bridge.h): the
// atomics the handlers set and the sinks read, the stop's wake-up pipe, and
// the speaker device told silence (and its tone again) directly.
#include <fcntl.h>
#include <unistd.h>

#include <atomic>

#include "host/audio/speaker_line.h"
#include "host/signal_bridge.h"

namespace zb {

namespace {
std::atomic<bool> g_muted{false};
std::atomic<unsigned> g_continues{0};
std::atomic<bool> g_defer_stops{false};
std::atomic<bool> g_stop_pending{false};
int g_wake[2] = {-1, -1};  // written by the stop handler, polled by the sink
void (*g_stop_action)() = nullptr;
static_assert(std::atomic<bool>::is_always_lock_free, "written from signal handlers");
static_assert(std::atomic<unsigned>::is_always_lock_free, "written from signal handlers");
}  // namespace

void signal_mute_sound() noexcept {
  g_muted.store(true, std::memory_order_relaxed);
  silence_speaker_from_signal();
}

void signal_unmute_sound() noexcept {
  const bool was_muted = g_muted.exchange(false, std::memory_order_relaxed);
  g_continues.fetch_add(1, std::memory_order_relaxed);
  // Only what a mute silenced: a SIGSTOP, which no handler sees, left the
  // tone sounding (and a stop's SIGCONT comes here twice).
  if (was_muted) resume_speaker_from_signal();
}

bool sound_muted() noexcept { return g_muted.load(std::memory_order_relaxed); }
unsigned continue_count() noexcept { return g_continues.load(std::memory_order_relaxed); }

bool signal_defer_stop() noexcept {
  if (!g_defer_stops.load(std::memory_order_acquire) || g_stop_action == nullptr) return false;
  g_stop_pending.store(true, std::memory_order_release);
  const char byte = 1;
  if (g_wake[1] >= 0) (void)!::write(g_wake[1], &byte, 1);
  return true;
}

void set_stop_action(void (*stop_now)()) { g_stop_action = stop_now; }

int stop_wake_fd() {
  if (g_wake[0] < 0 && ::pipe2(g_wake, O_NONBLOCK | O_CLOEXEC) != 0) g_wake[0] = g_wake[1] = -1;
  return g_wake[0];
}

void set_stops_deferred(bool on) { g_defer_stops.store(on, std::memory_order_release); }

bool take_pending_stop() {
  if (!g_stop_pending.load(std::memory_order_acquire)) return false;
  g_stop_pending.store(false, std::memory_order_relaxed);
  char drain[16];
  while (g_wake[0] >= 0 && ::read(g_wake[0], drain, sizeof drain) > 0) {
  }
  return true;
}

void run_stop_action() {
  if (g_stop_action) g_stop_action();
}

}  // namespace zb
