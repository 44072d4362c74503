#include "host/audio/device/sdl_library.h"

#include <SDL.h>
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// Every SDL function the sink calls: its result, name, parameters, and the
// arguments that pass them on.
#define ZB_SDL_FUNCTIONS(X)                                                                    \
  X(int, SDL_InitSubSystem, (Uint32 flags), (flags))                                           \
  X(void, SDL_QuitSubSystem, (Uint32 flags), (flags))                                          \
  X(const char*, SDL_GetError, (void), ())                                                     \
  X(SDL_bool, SDL_SetHint, (const char* name, const char* value), (name, value))               \
  X(const char*, SDL_GetCurrentAudioDriver, (void), ())                                        \
  X(SDL_AudioDeviceID, SDL_OpenAudioDevice,                                                    \
    (const char* device, int iscapture, const SDL_AudioSpec* desired, SDL_AudioSpec* obtained, \
     int allowed_changes),                                                                     \
    (device, iscapture, desired, obtained, allowed_changes))                                   \
  X(void, SDL_PauseAudioDevice, (SDL_AudioDeviceID dev, int pause_on), (dev, pause_on))        \
  X(void, SDL_CloseAudioDevice, (SDL_AudioDeviceID dev), (dev))                                \
  X(SDL_AudioStatus, SDL_GetAudioDeviceStatus, (SDL_AudioDeviceID dev), (dev))                 \
  X(SDL_Thread*, SDL_CreateThread, (SDL_ThreadFunction fn, const char* name, void* data),      \
    (fn, name, data))                                                                          \
  X(void, SDL_WaitThread, (SDL_Thread * thread, int* status), (thread, status))                \
  X(void, SDL_DetachThread, (SDL_Thread * thread), (thread))                                   \
  X(int, SDL_SetThreadPriority, (SDL_ThreadPriority priority), (priority))

namespace zb {

namespace {

struct Sdl {
#define ZB_SDL_POINTER(result, name, params, args) decltype(&::name) name = nullptr;
  ZB_SDL_FUNCTIONS(ZB_SDL_POINTER)
#undef ZB_SDL_POINTER
  bool loaded = false;
  std::string why;
};

Sdl& sdl_state() {
  static Sdl sdl;
  return sdl;
}

// Looked up in the process's global scope, as a linked SDL would be, so
// that a preloaded library can still stand in front of it (the launch
// probe of the benchmarks does). Our own forwarders are not in that scope
// (nothing exports them); a lookup that finds one anyway is refused rather
// than left to call itself.
template <typename Fn>
bool find(Fn& slot, Fn own, const char* name, std::string& why) {
  slot = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
  if (slot != nullptr && slot != own) return true;
  why = std::string(kSdlLibrary) + " has no " + name;
  slot = nullptr;
  return false;
}

void load_once(Sdl& s) {
  // Global, for the lookups above; SDL is never unloaded (its threads may
  // outlive the sink).
  if (dlopen(kSdlLibrary, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const char* e = dlerror();
    s.why = e ? e : std::string(kSdlLibrary) + " cannot be loaded";
    return;
  }
#define ZB_SDL_FIND(result, name, params, args) \
  if (!find(s.name, &::name, #name, s.why)) return;
  ZB_SDL_FUNCTIONS(ZB_SDL_FIND)
#undef ZB_SDL_FIND
  s.loaded = true;
}

const Sdl& loaded_once() {
  static std::once_flag once;
  Sdl& s = sdl_state();
  std::call_once(once, [&s] { load_once(s); });
  return s;
}

// The loaded library, for the forwarders: loaded at the first call when
// nobody asked before (the sink's own tests open it directly). Where it
// cannot be loaded the sink is never opened (open_speaker asks first), so
// a call then is a fault of ours, not the user's.
const Sdl& loaded_sdl() {
  const Sdl& s = loaded_once();
  if (!s.loaded) {
    std::fprintf(stderr, "zingbat: SDL called but not loaded (%s)\n", s.why.c_str());
    std::abort();
  }
  return s;
}

}  // namespace

bool load_sdl(std::string& why) {
  const Sdl& s = loaded_once();
  why = s.why;
  return s.loaded;
}

}  // namespace zb

// The forwarders, under SDL's own names and with its declarations.
extern "C" {
#define ZB_SDL_FORWARD(result, name, params, args) \
  result name params { return zb::loaded_sdl().name args; }
ZB_SDL_FUNCTIONS(ZB_SDL_FORWARD)
#undef ZB_SDL_FORWARD
}
