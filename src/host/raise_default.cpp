#include "host/raise_default.h"

#include <csignal>

namespace zb {

void set_default_and_raise(int sig) noexcept {
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  sigaction(sig, &dfl, nullptr);
  sigset_t only{};
  sigemptyset(&only);
  sigaddset(&only, sig);
  raise(sig);                                // pending while the handler blocks it ...
  sigprocmask(SIG_UNBLOCK, &only, nullptr);  // ... and acted on here
}

}  // namespace zb
