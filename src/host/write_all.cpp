/*
 * Repeats write on the unwritten rest until nothing is left or a call fails.
 */
#include "host/write_all.h"

#include <unistd.h>

#include <cerrno>

namespace zb {

int write_all(int fd, std::string_view bytes) noexcept {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    // A zero return sets no errno and, if retried, could loop forever.
    if (n <= 0) return n < 0 ? errno : EIO;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return 0;
}

}  // namespace zb
