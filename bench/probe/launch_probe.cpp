// A preloaded library (LD_PRELOAD) that notes when a program first hands
// sound to its device: the first pa_stream_write to the sound server, or
// the first return of the program's SDL audio callback. It writes
//   first <ns>      the first samples of any value
//   audible <ns>    the first samples of which one is not zero
// (CLOCK_MONOTONIC nanoseconds, each line once) to the file named by
// ZB_PROBE_OUT. bench/bench-launch.py compares them with the moment it
// started the program. The program itself is not changed.
#include <SDL2/SDL.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

std::atomic<bool> g_first{false};
std::atomic<bool> g_audible{false};

void note(const char* what) {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const char* path = std::getenv("ZB_PROBE_OUT");
  if (!path) return;
  char line[64];
  const int n = std::snprintf(line, sizeof line, "%s %lld\n", what,
                              static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec);
  const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
  if (fd < 0) return;
  if (write(fd, line, static_cast<size_t>(n)) < 0) {
  }
  close(fd);
}

void saw(const void* data, size_t bytes) {
  if (bytes == 0) return;
  if (!g_first.exchange(true)) note("first");
  if (g_audible.load()) return;
  const auto* p = static_cast<const unsigned char*>(data);
  for (size_t i = 0; i < bytes; ++i) {
    if (p[i] != 0) {
      if (!g_audible.exchange(true)) note("audible");
      return;
    }
  }
}

SDL_AudioCallback g_callback = nullptr;

void probe_callback(void* userdata, Uint8* stream, int len) {
  g_callback(userdata, stream, len);
  saw(stream, static_cast<size_t>(len));
}

}  // namespace

extern "C" {

// libpulse: int pa_stream_write(pa_stream*, const void*, size_t, pa_free_cb_t, int64_t,
// pa_seek_mode_t)
int pa_stream_write(void* s, const void* data, size_t bytes, void (*free_cb)(void*), int64_t offset,
                    int seek) {
  using Fn = int (*)(void*, const void*, size_t, void (*)(void*), int64_t, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "pa_stream_write"));
  saw(data, bytes);
  return real(s, data, bytes, free_cb, offset, seek);
}

SDL_AudioDeviceID SDL_OpenAudioDevice(const char* device, int iscapture,
                                      const SDL_AudioSpec* desired, SDL_AudioSpec* obtained,
                                      int allowed_changes) {
  using Fn = SDL_AudioDeviceID (*)(const char*, int, const SDL_AudioSpec*, SDL_AudioSpec*, int);
  static const Fn real = reinterpret_cast<Fn>(dlsym(RTLD_NEXT, "SDL_OpenAudioDevice"));
  SDL_AudioSpec spec = *desired;
  if (spec.callback) {
    g_callback = spec.callback;
    spec.callback = probe_callback;
  }
  return real(device, iscapture, &spec, obtained, allowed_changes);
}

}  // extern "C"
