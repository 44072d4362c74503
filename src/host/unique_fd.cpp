/*
 * Closes the owned descriptor, skipping negative values.
 */
#include "host/unique_fd.h"

#include <unistd.h>

#include <cerrno>

namespace zb {

void UniqueFd::reset(int fd) noexcept {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int UniqueFd::close() noexcept {
  if (fd_ < 0) return 0;
  // Released first, so a failed close is never repeated.
  const int failed = ::close(release()) != 0 ? errno : 0;
  return failed;
}

}  // namespace zb
