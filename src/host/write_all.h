// Writing all of a piece of bytes to a descriptor: the terminal's output and
// its handlers' restores, the WAV sink's header and samples, the key viewer's
// lines.
#pragma once
#include <string_view>

namespace zb {

// Writes all of `bytes` to `fd`, going on after a signal and across short
// writes. Returns 0, or the errno of the write that failed (EIO for one
// that wrote nothing). Async-signal-safe: it only calls write, and a
// string_view does not allocate.
int write_all(int fd, std::string_view bytes) noexcept;

}  // namespace zb
