/*
 * Writes to a terminal without letting it hold up the caller. The descriptor is opened once and
 * kept for the process. write_within calls write_unblocked repeatedly, dropping the accepted
 * prefix each time and sleeping in poll between attempts.
 */
#include "host/unblocked_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace zb {

int unblocked_terminal() noexcept {
  static const int fd = [] {
    if (::isatty(STDOUT_FILENO) == 0) return -1;
    // The same terminal, a description of our own: its O_NONBLOCK is ours.
    const int own = ::open("/proc/self/fd/1", O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    return own >= 0 && ::isatty(own) ? own : STDOUT_FILENO;
  }();
  return fd;
}

long write_unblocked(int fd, std::string_view bytes) noexcept {
  if (fd < 0 || bytes.empty()) return 0;
  const int saved_errno = errno;
  long taken = 0;
  // Asked first, for standard output itself, which may block.
  pollfd p{fd, POLLOUT, 0};
  while (::poll(&p, 1, 0) < 0 && errno == EINTR) {
  }
  if (p.revents & POLLOUT) {
    for (;;) {
      const ssize_t n = ::write(fd, bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      // EAGAIN after a positive poll counts as zero bytes taken, not as a failure.
      if (n < 0 && errno != EAGAIN) return -1;
      taken = n < 0 ? 0 : n;
      break;
    }
  } else if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) {
    // Said by the write that fails.
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0 && errno != EAGAIN) return -1;
    taken = n < 0 ? 0 : n;
  }
  // Restored on success only: the -1 returns leave the write's errno for write_within to hand on.
  errno = saved_errno;
  return taken;
}

int write_within(int fd, std::string_view bytes, int max_wait_ms) noexcept {
  timespec start{};
  ::clock_gettime(CLOCK_MONOTONIC, &start);
  for (;;) {
    const long n = write_unblocked(fd, bytes);
    if (n < 0) return errno;
    bytes.remove_prefix(static_cast<std::size_t>(n));
    if (bytes.empty()) return 0;
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // From 1.990 s to 2.010 s this is 1000 - 980 = 20 ms, so a limit of 40 leaves 20.
    const long waited_ms =
        (now.tv_sec - start.tv_sec) * 1000L + (now.tv_nsec - start.tv_nsec) / 1'000'000L;
    if (waited_ms >= max_wait_ms) return EAGAIN;
    // An early wake, even by a signal, only starts another round, since the time is measured from
    // the start.
    pollfd p{fd, POLLOUT, 0};
    (void)::poll(&p, 1, static_cast<int>(max_wait_ms - waited_ms));
  }
}

}  // namespace zb
