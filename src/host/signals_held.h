// Signals held back in the calling thread while a SignalsHeld lives; what
// was held before is held again after. A thread starts with the signal mask
// of the thread that makes it, so one made meanwhile never takes a signal
// from outside: those go to the main flow, which owns them.
#pragma once
#include <pthread.h>
#include <signal.h>

#include <initializer_list>

namespace zb {

class SignalsHeld {
 public:
  // Every signal but those in `kept` (the ones a thread's own calls raise,
  // which must stay its own).
  explicit SignalsHeld(std::initializer_list<int> kept = {}) {
    sigset_t held;
    sigfillset(&held);
    for (int sig : kept) sigdelset(&held, sig);
    pthread_sigmask(SIG_BLOCK, &held, &before_);
  }
  ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;

 private:
  sigset_t before_;
};

}  // namespace zb
