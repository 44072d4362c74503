// The render tool's modules: parts with libraries of their own that only
// some uses need (--play's sound device, --catalogue's pictures), loaded
// when asked for so that every other start goes without those libraries.
#pragma once
#include <string>

// An entry's name, from the macro both sides of a module use for it.
#define ZB_STRINGIFY2(x) #x
#define ZB_STRINGIFY(x) ZB_STRINGIFY2(x)

namespace zb::render {

// Loads the module `name` from next to the tool, or from ../lib/zingbat
// beside the tool's folder once installed, and finds `entry` in it. Null,
// with `why` set, when neither place has it. The module is never closed:
// its code is in use until the process ends.
void* module_entry(const char* name, const char* entry, std::string& why);

}  // namespace zb::render
