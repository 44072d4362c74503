#include "host/audio/real_time_sink.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "host/unblocked_output.h"

namespace zb {

void RealTimeSink::wait_for_input(int fd, int timeout_ms, const sigset_t* mask) {
  pollfd p{fd, POLLIN, 0};
  // 1500 ms becomes 1 s and 500000000 ns; a negative timeout passes null below instead.
  const timespec limit{timeout_ms / 1000, (timeout_ms % 1000) * 1'000'000L};
  // A signal (EINTR) only ends the wait early.
  ::ppoll(&p, 1, timeout_ms < 0 ? nullptr : &limit, mask);
}

void ring_terminal_bell() {
  // A terminal that holds its output does not ring it: the bell is
  // dropped, and the alarm's timing goes on.
  (void)write_unblocked(unblocked_terminal(), "\a");
}

}  // namespace zb
