// SDL2, loaded when the SDL sink is first wanted instead of linked: the
// programs and the render tool's device module start without it, and a
// machine that has no SDL (a server without X11 or Wayland, whose libraries
// SDL's package brings) still plays through the sound server, or rings the
// bell, with one line that says SDL could not be loaded.
//
// The SDL functions that the SDL sink and its reopener call are defined in
// sdl_library.cpp, one table: each forwards to SDL's own. The sink is
// compiled against SDL's headers and linked against these, so a new SDL
// call in it fails the link until it joins the table.
#pragma once
#include <string>

namespace zb {

// The library's name: SDL2's ABI, the same on every distribution.
inline constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

// Loads SDL and finds every function of the table; true when all are
// there. Tried once: later calls give the same answer and `why`, one line
// (the loader's reason, or the function that is missing).
bool load_sdl(std::string& why);

}  // namespace zb
