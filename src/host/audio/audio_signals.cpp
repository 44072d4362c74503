// What the signal handlers tell the sound layer: two lock-free atomics,
// process-wide because a handler has no other way in.
#include <atomic>

#include "host/audio/audio_device.h"

namespace zb {

namespace {
std::atomic<bool> g_muted{false};
std::atomic<unsigned> g_continues{0};
static_assert(std::atomic<bool>::is_always_lock_free, "written from signal handlers");
static_assert(std::atomic<unsigned>::is_always_lock_free, "written from signal handlers");
}  // namespace

void signal_mute_sound() noexcept { g_muted.store(true, std::memory_order_relaxed); }

void signal_unmute_sound() noexcept {
  g_muted.store(false, std::memory_order_relaxed);
  g_continues.fetch_add(1, std::memory_order_relaxed);
}

bool sound_muted() noexcept { return g_muted.load(std::memory_order_relaxed); }
unsigned continue_count() noexcept { return g_continues.load(std::memory_order_relaxed); }

}  // namespace zb
