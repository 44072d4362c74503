#include "host/terminal/key_reader.h"

#include <poll.h>
#include <unistd.h>
#include <cerrno>

#include "host/system_clock.h"

namespace zb {

namespace {
std::int64_t monotonic_ms() { return monotonic_ns() / kNsPerMs; }

// Reads per read_ready() when the ring drops what does not fit: 64 KB, far
// beyond any typing, so a flood that never pauses still lets the caller go
// on with its sound; the rest waits in the terminal for the next poll.
constexpr int kMaxReadsPerCall = 16;
}  // namespace

KeyReader::KeyReader(int fd, KeyDecoder decoder, WhenFull when_full)
    : fd_(fd),
      decoder_(std::move(decoder)),
      when_full_(when_full),
      ring_(when_full == WhenFull::Drop ? kTypeAhead : kWaitSlots) {}

void KeyReader::take(const DecodeResult& r) {
  if (r.kind == DecodeResult::Kind::More) return;
  ++keystrokes_;
  if (r.kind != DecodeResult::Kind::Key || count_ == ring_.size()) return;  // dropped
  ring_[(first_ + count_) % ring_.size()] = r.key;
  ++count_;
}

KeyText KeyReader::take_key() {
  KeyText k = ring_[first_];
  first_ = (first_ + 1) % ring_.size();
  --count_;
  return k;
}

void KeyReader::discard() {
  count_ = 0;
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
  const bool one_chunk = when_full_ == WhenFull::Wait;
  // The viewer's keys wait in the input until those read are shown.
  if (one_chunk && count_ > 0) return;
  unsigned char buffer[kChunkBytes];
  bool got_bytes = false;
  for (int reads = 0; reads < (one_chunk ? 1 : kMaxReadsPerCall);) {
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
    ++reads;
    got_bytes = true;
    for (ssize_t i = 0; i < n; ++i) take(decoder_.feed(buffer[i]));
  }
  if (got_bytes && decoder_.pending()) {
    held_since_ms_ = monotonic_ms();
  } else if (!got_bytes) {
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

void KeyReader::wait(int max_wait_ms, const sigset_t* mask_while_waiting) {
  if (ended_) return;
  if (when_full_ == WhenFull::Wait && count_ > 0) return;
  int timeout = escape_wait_ms();
  if (timeout < 0 || (max_wait_ms >= 0 && max_wait_ms < timeout)) timeout = max_wait_ms;
  if (waiter_) {
    waiter_(fd_, timeout, mask_while_waiting);
  } else {
    pollfd p{fd_, POLLIN, 0};
    const timespec limit = timespec_of_ms(timeout);
    // A signal (EINTR) only ends the wait early.
    ::ppoll(&p, 1, timeout < 0 ? nullptr : &limit, mask_while_waiting);
  }
  read_ready();
}

}  // namespace zb
