// The ToneQueue: 38 entries as a 192-byte ring of 5-byte records, written
// and read byte by byte so an entry may straddle the end of the ring.
#pragma once
#include <array>
#include <cstdint>

#include "tone/timer_clock.h"

namespace zb {

enum class EntryKind : std::uint8_t { Gap = 0, Tone = 1 };

struct ToneEntry {
  EntryKind kind = EntryKind::Gap;
  std::uint16_t ticks = 0;    // driver ticks, 1..65535
  std::uint16_t divisor = 0;  // timer-clock periods per cycle; 18 is silence
};

inline constexpr std::uint16_t kSilentDivisor = 18;  // 1193180 div 65535

class ToneQueue {
 public:
  static constexpr int kRingBytes = 192;
  static constexpr int kEntryBytes = 5;
  static constexpr int kFullAbove = 187;  // full while more than this is held

  bool full() const { return count_ > kFullAbove; }
  bool empty() const { return count_ == 0; }
  int entries() const { return count_ / kEntryBytes; }
  int bytes() const { return count_; }
  std::uint16_t pending_tones() const { return pending_; }

  // Appends one entry and, for a tone, counts it pending. The caller has
  // checked full().
  void push(const ToneEntry& e);
  // Takes the oldest entry and, for a tone, uncounts it. Not on empty.
  ToneEntry pop();
  void clear();

 private:
  // These two, like push and pop, are defined inline below: they run at
  // every entry the engine queues and the driver takes.
  void put(std::uint8_t b);
  std::uint8_t get();

  std::array<std::uint8_t, kRingBytes> ring_{};
  int read_ = 0;
  int write_ = 0;
  int count_ = 0;
  std::uint16_t pending_ = 0;
};

inline void ToneQueue::put(std::uint8_t b) {
  ring_[write_] = b;
  write_ = (write_ + 1) % kRingBytes;
  ++count_;
}

inline std::uint8_t ToneQueue::get() {
  const std::uint8_t b = ring_[read_];
  read_ = (read_ + 1) % kRingBytes;
  --count_;
  return b;
}

inline void ToneQueue::push(const ToneEntry& e) {
  put(static_cast<std::uint8_t>(e.kind));
  put(static_cast<std::uint8_t>(e.ticks & 0xFF));
  put(static_cast<std::uint8_t>(e.ticks >> 8));
  put(static_cast<std::uint8_t>(e.divisor & 0xFF));
  put(static_cast<std::uint8_t>(e.divisor >> 8));
  if (e.kind == EntryKind::Tone) ++pending_;
}

inline ToneEntry ToneQueue::pop() {
  ToneEntry e;
  e.kind = static_cast<EntryKind>(get());
  e.ticks = get();
  e.ticks = static_cast<std::uint16_t>(e.ticks | get() << 8);
  e.divisor = get();
  e.divisor = static_cast<std::uint16_t>(e.divisor | get() << 8);
  if (e.kind == EntryKind::Tone) --pending_;
  return e;
}

}  // namespace zb
