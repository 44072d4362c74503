#include "host/audio/device_sink.h"

#include <poll.h>
#include <cerrno>
#include <unistd.h>

namespace zb {

void DeviceSink::wait_for_input(int fd, int timeout_ms) {
  pollfd p{fd, POLLIN, 0};
  ::poll(&p, 1, timeout_ms);  // a signal (EINTR) only ends the wait early
}

void ring_terminal_bell() {
  static const bool is_terminal = isatty(STDOUT_FILENO) != 0;
  if (!is_terminal) return;
  const char bel = '\a';
  while (::write(STDOUT_FILENO, &bel, 1) < 0 && errno == EINTR) {
  }
}

}  // namespace zb
