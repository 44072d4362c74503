#include "host/audio/device/pipewire_library.h"

#include <dlfcn.h>
#include <pipewire/pipewire.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

// Every libpipewire function the sink calls: its result, name, parameters,
// and the arguments that pass them on. (pw_properties_new, which takes a
// list of any length, is not among them: the sink builds its properties
// from a dictionary.)
#define ZB_PW_FUNCTIONS(X)                                                                         \
  X(void, pw_init, (int* argc, char** argv[]), (argc, argv))                                       \
  X(struct pw_loop*, pw_loop_new, (const struct spa_dict* props), (props))                         \
  X(void, pw_loop_destroy, (struct pw_loop * loop), (loop))                                        \
  X(struct pw_context*, pw_context_new,                                                            \
    (struct pw_loop * main_loop, struct pw_properties * props, size_t user_data_size),             \
    (main_loop, props, user_data_size))                                                            \
  X(void, pw_context_destroy, (struct pw_context * context), (context))                            \
  X(struct pw_core*, pw_context_connect,                                                           \
    (struct pw_context * context, struct pw_properties * properties, size_t user_data_size),       \
    (context, properties, user_data_size))                                                         \
  X(int, pw_core_disconnect, (struct pw_core * core), (core))                                      \
  X(struct pw_properties*, pw_properties_new_dict, (const struct spa_dict* dict), (dict))          \
  X(struct pw_stream*, pw_stream_new,                                                              \
    (struct pw_core * core, const char* name, struct pw_properties* props), (core, name, props))   \
  X(void, pw_stream_add_listener,                                                                  \
    (struct pw_stream * stream, struct spa_hook * listener, const struct pw_stream_events* events, \
     void* data),                                                                                  \
    (stream, listener, events, data))                                                              \
  X(int, pw_stream_connect,                                                                        \
    (struct pw_stream * stream, enum pw_direction direction, uint32_t target_id,                   \
     enum pw_stream_flags flags, const struct spa_pod** params, uint32_t n_params),                \
    (stream, direction, target_id, flags, params, n_params))                                       \
  X(void, pw_stream_destroy, (struct pw_stream * stream), (stream))                                \
  X(int, pw_stream_set_active, (struct pw_stream * stream, bool active), (stream, active))         \
  X(struct pw_buffer*, pw_stream_dequeue_buffer, (struct pw_stream * stream), (stream))            \
  X(int, pw_stream_queue_buffer, (struct pw_stream * stream, struct pw_buffer * buffer),           \
    (stream, buffer))

namespace zb {

namespace {

struct PipeWire {
#define ZB_PW_POINTER(result, name, params, args) decltype(&::name) name = nullptr;
  ZB_PW_FUNCTIONS(ZB_PW_POINTER)
#undef ZB_PW_POINTER
  bool loaded = false;
  std::string why;
};

PipeWire& pw_state() {
  static PipeWire pw;
  return pw;
}

// Looked up in the global scope, as a linked library would be; our own
// forwarders are not there, and one found anyway is refused rather than
// left to call itself (as for SDL).
template <typename Fn>
bool find(Fn& slot, Fn own, const char* name, std::string& why) {
  slot = reinterpret_cast<Fn>(dlsym(RTLD_DEFAULT, name));
  if (slot != nullptr && slot != own) return true;
  why = std::string(kPipeWireLibrary) + " has no " + name;
  slot = nullptr;
  return false;
}

void load_once(PipeWire& p) {
  // Never unloaded: its data thread may outlive the sink.
  if (dlopen(kPipeWireLibrary, RTLD_NOW | RTLD_GLOBAL) == nullptr) {
    const char* e = dlerror();
    p.why = e ? e : std::string(kPipeWireLibrary) + " cannot be loaded";
    return;
  }
#define ZB_PW_FIND(result, name, params, args) \
  if (!find(p.name, &::name, #name, p.why)) return;
  ZB_PW_FUNCTIONS(ZB_PW_FIND)
#undef ZB_PW_FIND
  p.pw_init(nullptr, nullptr);
  p.loaded = true;
}

const PipeWire& loaded_once() {
  static std::once_flag once;
  PipeWire& p = pw_state();
  std::call_once(once, [&p] { load_once(p); });
  return p;
}

// For the forwarders: the sink is only opened once load_pipewire said yes,
// so a call without the library is a fault of ours.
const PipeWire& loaded_pipewire() {
  const PipeWire& p = loaded_once();
  if (!p.loaded) {
    std::fprintf(stderr, "zingbat: PipeWire called but not loaded (%s)\n", p.why.c_str());
    std::abort();
  }
  return p;
}

}  // namespace

bool load_pipewire(std::string& why) {
  const PipeWire& p = loaded_once();
  why = p.why;
  return p.loaded;
}

}  // namespace zb

// The forwarders, under PipeWire's own names and with its declarations.
extern "C" {
#define ZB_PW_FORWARD(result, name, params, args) \
  result name params { return zb::loaded_pipewire().name args; }
ZB_PW_FUNCTIONS(ZB_PW_FORWARD)
#undef ZB_PW_FORWARD
}
