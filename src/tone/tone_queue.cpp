#include "tone/tone_queue.h"

namespace zb {

void ToneQueue::put(std::uint8_t b) {
  ring_[write_] = b;
  write_ = (write_ + 1) % kRingBytes;
  ++count_;
}

std::uint8_t ToneQueue::get() {
  const std::uint8_t b = ring_[read_];
  read_ = (read_ + 1) % kRingBytes;
  --count_;
  return b;
}

void ToneQueue::push(const ToneEntry& e) {
  put(static_cast<std::uint8_t>(e.kind));
  put(static_cast<std::uint8_t>(e.ticks & 0xFF));
  put(static_cast<std::uint8_t>(e.ticks >> 8));
  put(static_cast<std::uint8_t>(e.divisor & 0xFF));
  put(static_cast<std::uint8_t>(e.divisor >> 8));
  if (e.kind == EntryKind::Tone) ++pending_;
}

ToneEntry ToneQueue::pop() {
  ToneEntry e;
  e.kind = static_cast<EntryKind>(get());
  e.ticks = get();
  e.ticks = static_cast<std::uint16_t>(e.ticks | get() << 8);
  e.divisor = get();
  e.divisor = static_cast<std::uint16_t>(e.divisor | get() << 8);
  if (e.kind == EntryKind::Tone) --pending_;
  return e;
}

void ToneQueue::clear() {
  read_ = write_ = count_ = 0;
  pending_ = 0;
}

}  // namespace zb
