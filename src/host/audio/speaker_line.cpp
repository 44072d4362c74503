#include "host/audio/speaker_line.h"

#include <linux/input.h>
#include <linux/kd.h>
#include <pthread.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <ctime>

#include "tone/timer_clock.h"

namespace zb {

std::int32_t speaker_tone_hz(std::uint16_t divisor) {
  if (divisor == 0) return 0;
  std::int32_t hz = kKernelTimerHz / divisor;
  // Whole division drops the remainder, so the result is divided back as a check: 1000 gives 1193,
  // which gives 1000 again, but 2000 gives 596, which comes back as 2001, so the nearest
  // frequency, 597, is used.
  if (hz == 0 || kKernelTimerHz / hz != divisor) {
    // No whole frequency gives this divisor back: the nearest one.
    hz = static_cast<std::int32_t>((2 * kTimerHz / divisor + 1) / 2);
  }
  return hz < kLowestToneHz || hz > kHighestToneHz ? 0 : hz;
}

std::int32_t console_tone_argument(std::int32_t hz) { return hz == 0 ? 0 : kKernelTimerHz / hz; }

namespace {

// One event written. A FIFO whose reader has gone raises SIGPIPE at the
// write: that is a lost device, which the sink says and the run outlives,
// not an end of the run. So the write is made with SIGPIPE held back and
// the one it raised taken away again; a SIGPIPE from outside that was
// already waiting (held back by a handler) stays for its handler, and one
// that comes meanwhile is let through after. Async-signal-safe.
ssize_t write_event(int fd, const input_event& event) noexcept {
  sigset_t pipe_only, before, pending;
  sigemptyset(&pipe_only);
  sigaddset(&pipe_only, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe_only, &before);
  sigpending(&pending);
  const bool waiting = sigismember(&pending, SIGPIPE) == 1;
  const ssize_t n = ::write(fd, &event, sizeof event);
  const int error = errno;
  if (n < 0 && error == EPIPE && !waiting) {
    const timespec at_once{};
    while (sigtimedwait(&pipe_only, nullptr, &at_once) < 0 && errno == EINTR) {
    }
  }
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  errno = error;
  return n;
}

}  // namespace

int tell_speaker(int fd, SpeakerKind kind, std::int32_t value) noexcept {
  const int saved_errno = errno;
  int error = 0;
  if (kind == SpeakerKind::Console) {
    // A plain system call, as write(2) is: nothing in user space to race.
    while (::ioctl(fd, KIOCSOUND, static_cast<unsigned long>(value)) != 0) {
      if (errno != EINTR) {
        error = errno;
        break;
      }
    }
  } else {
    input_event event{};
    event.type = EV_SND;
    event.code = SND_TONE;
    event.value = value;
    for (;;) {
      const ssize_t n = write_event(fd, event);
      if (n == static_cast<ssize_t>(sizeof event)) break;
      if (n < 0 && errno == EINTR) continue;
      // A device takes whole events or none; anything else is a failure.
      error = n < 0 ? errno : EIO;
      break;
    }
  }
  errno = saved_errno;
  return error;
}

namespace {

// What the handlers read. The main flow fills `silence` and `kind` while
// `fd` is -1, then publishes the descriptor.
struct HeldSpeaker {
  std::atomic<int> fd{-1};
  SpeakerKind kind = SpeakerKind::Events;
  input_event silence{};
  std::atomic<std::int32_t> playing{0};
};
static_assert(std::atomic<int>::is_always_lock_free, "read by signal handlers");
static_assert(std::atomic<std::int32_t>::is_always_lock_free, "read by signal handlers");

HeldSpeaker held;

}  // namespace

void hold_speaker_for_signals(int fd, SpeakerKind kind) noexcept {
  // Withdrawn first and published last: a handler that arrives in between finds -1 and not a
  // half-filled event.
  held.fd.store(-1, std::memory_order_seq_cst);
  held.kind = kind;
  held.silence = input_event{};
  held.silence.type = EV_SND;
  held.silence.code = SND_TONE;
  held.silence.value = 0;
  held.playing.store(0, std::memory_order_relaxed);
  held.fd.store(fd, std::memory_order_seq_cst);
}

void speaker_about_to_play(std::int32_t value) noexcept {
  held.playing.store(value, std::memory_order_relaxed);
}

void release_speaker_for_signals() noexcept { held.fd.store(-1, std::memory_order_seq_cst); }

void silence_speaker_from_signal() noexcept {
  const int fd = held.fd.load(std::memory_order_seq_cst);
  if (fd < 0) return;
  const int saved_errno = errno;
  if (held.kind == SpeakerKind::Console) {
    (void)::ioctl(fd, KIOCSOUND, 0UL);
  } else {
    (void)write_event(fd, held.silence);
  }
  errno = saved_errno;
}

void resume_speaker_from_signal() noexcept {
  const int fd = held.fd.load(std::memory_order_seq_cst);
  if (fd < 0) return;
  (void)tell_speaker(fd, held.kind, held.playing.load(std::memory_order_relaxed));
}

}  // namespace zb
