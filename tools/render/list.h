// The list of the sounds (--list).
#pragma once
#include <cstdio>

namespace zb::render {

// One line a sound, in sound order: number, family, name, the length range
// it can take. Exit status 0, or 1 when the list could not be written out.
int list_sounds(std::FILE* out);

}  // namespace zb::render
