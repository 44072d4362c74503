#include "host/standard_fds.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace zb {

void hold_standard_descriptors() noexcept {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number, which is `fd` itself: the ones below it are
    // open by now. Left open across exec, as standard descriptors are.
    const int got = ::open("/dev/null", O_RDONLY);
    if (got < 0) continue;  // no /dev/null to be had: nothing better to put there
    if (got != fd) {
      ::dup2(got, fd);
      ::close(got);
    }
  }
}

}  // namespace zb
