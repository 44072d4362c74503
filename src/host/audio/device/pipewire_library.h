// libpipewire, loaded when the PipeWire sink is first wanted instead of
// linked, as SDL is (sdl_library.h): a machine without PipeWire still plays
// through the sound server or SDL, or rings the bell, with one line that
// says PipeWire could not be loaded.
//
// The PipeWire functions the sink calls are defined in pipewire_library.cpp,
// one table: each forwards to libpipewire's own. The rest of the API the
// sink uses (the core's and the loop's methods, the pod builder) is inline
// in PipeWire's headers and needs no symbol. A new libpipewire call in the
// sink fails the link until it joins the table.
#pragma once
#include <string>

namespace zb {

// The library's name: PipeWire's client ABI, 0.3 on every distribution.
inline constexpr const char* kPipeWireLibrary = "libpipewire-0.3.so.0";

// Loads libpipewire, finds every function of the table and initialises the
// library (pw_init); true when all is there. Tried once: later calls give
// the same answer and `why`.
bool load_pipewire(std::string& why);

}  // namespace zb
