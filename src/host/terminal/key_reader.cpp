#include "host/terminal/key_reader.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "host/audio/pace_clock.h"

namespace zb {

namespace {
std::int64_t monotonic_ms() { return monotonic_ns() / 1'000'000; }
}  // namespace

KeyReader::KeyReader(int fd, KeyDecoder decoder) : fd_(fd), decoder_(std::move(decoder)) {}

void KeyReader::take(const DecodeResult& r) {
  if (r.kind == DecodeResult::Kind::More) return;
  ++keystrokes_;
  if (r.kind == DecodeResult::Kind::Key) keys_.push_back(r.key);
}

KeyText KeyReader::take_key() {
  KeyText k = std::move(keys_.front());
  keys_.pop_front();
  return k;
}

void KeyReader::discard() {
  keys_.clear();
  decoder_.reset();
}

int KeyReader::escape_wait_ms() const {
  if (!decoder_.pending()) return -1;
  const std::int64_t left = held_since_ms_ + KeyDecoder::kEscapeTimeoutMs - monotonic_ms();
  return left > 0 ? static_cast<int>(left) : 0;
}

void KeyReader::settle_escape_if_due() {
  if (decoder_.pending() && escape_wait_ms() == 0) take(decoder_.timeout());
}

void KeyReader::read_ready() {
  if (ended_) return;
  // Enough for a burst of typing or a pasted line per read.
  constexpr std::size_t kChunkBytes = 256;
  unsigned char buffer[kChunkBytes];
  bool got_bytes = false;
  for (;;) {
    pollfd p{fd_, POLLIN, 0};
    const int ready = ::poll(&p, 1, 0);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) break;
    const ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      // End of a pipe or file, or a terminal that hung up (EIO): what is
      // held is settled now, as nothing can follow it.
      ended_ = true;
      take(decoder_.timeout());
      return;
    }
    got_bytes = true;
    for (ssize_t i = 0; i < n; ++i) take(decoder_.feed(buffer[i]));
  }
  if (got_bytes && decoder_.pending()) {
    held_since_ms_ = monotonic_ms();
  } else {
    settle_escape_if_due();
  }
}

void KeyReader::settle_held(int max_wait_ms) {
  if (ended_ || !decoder_.pending()) return;
  const int left = escape_wait_ms();
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, left < max_wait_ms ? left : max_wait_ms) > 0) {
    read_ready();  // what followed: it may complete the sequence
    return;
  }
  take(decoder_.timeout());
}

void KeyReader::wait(int max_wait_ms) {
  if (ended_) return;
  int timeout = escape_wait_ms();
  if (timeout < 0 || (max_wait_ms >= 0 && max_wait_ms < timeout)) timeout = max_wait_ms;
  if (waiter_) {
    waiter_(fd_, timeout);
  } else {
    pollfd p{fd_, POLLIN, 0};
    ::poll(&p, 1, timeout);  // a signal (EINTR) only ends the wait early
  }
  read_ready();
}

}  // namespace zb
