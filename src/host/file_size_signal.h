// What a file-size limit does to this program's outputs.
#pragma once

namespace zb {

// A file-size limit (ulimit -f) on an output becomes a write that fails
// (EFBIG), said and ended like a full disk, not a SIGXFSZ that kills the
// process with the terminal raw or its files half written. Every main that
// writes files or the screen calls it before writing.
void ignore_file_size_signal() noexcept;

}  // namespace zb
