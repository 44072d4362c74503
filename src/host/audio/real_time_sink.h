// A sink that plays in real time: through a sound device, or paced by the
// clock where there is none (or no longer one). What each offers beyond
// the tone engine's ticks: a way for the main flow to wait for keyboard
// input while the sound path keeps its own business going in the same poll
// (a stream to cork once its sound has played out, a lost server to try
// again), so that a program waiting for a key sleeps and no other thread is
// needed. The WAV sink, which runs in virtual time, is not one.
#pragma once
#include <csignal>
#include <functional>
#include <string>

#include "tone/sink.h"

namespace zb {

using NoticeFn = std::function<void(const std::string&)>;

class RealTimeSink : public SpeakerSink {
 public:
  // Returns once `fd` is readable, `timeout_ms` has passed (-1: no limit),
  // or a signal came; `mask` (null: unchanged) is the signal mask while it
  // sleeps, as ppoll sets it. The driver is idle meanwhile. This one only
  // polls.
  virtual void wait_for_input(int fd, int timeout_ms, const sigset_t* mask = nullptr);
};

// One BEL byte to standard output when it is a terminal: the sound of a run
// that has no sound device. Never waits: a terminal that holds its output
// does not get it.
void ring_terminal_bell();

}  // namespace zb
