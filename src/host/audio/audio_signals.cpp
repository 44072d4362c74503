// What the signal handlers tell the sound layer: a lock-free atomic,
// process-wide because a handler has no other way in. Apart from the
// device code, so that a program that opens no device (the render tool
// without --play) has its terminal's signal handlers without SDL.
#include <atomic>

#include "host/audio/audio_device.h"

namespace zb {

namespace {
std::atomic<bool> g_muted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "written from signal handlers");
}  // namespace

void signal_mute_sound() noexcept { g_muted.store(true, std::memory_order_relaxed); }
void signal_unmute_sound() noexcept { g_muted.store(false, std::memory_order_relaxed); }
bool sound_muted() noexcept { return g_muted.load(std::memory_order_relaxed); }

}  // namespace zb
