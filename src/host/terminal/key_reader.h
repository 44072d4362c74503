// Keys read from a terminal or a pipe through the key decoder, with the
// lone Escape settled by the wall clock.
//
// What has arrived is read and decoded at once and the keys wait in typing
// order, as in the PC's keyboard buffer, which held 15: further keys are
// still read, so the terminal's own buffer never fills, and dropped. The
// Escape timeout is counted from the moment a read found the held bytes, and
// only once nothing more is there to read, so bytes already waiting are never
// split by it. Memory stays the same whatever is typed: the keys wait in a
// fixed ring, and nothing is allocated per key.
#pragma once
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "console/key_decoder.h"

namespace zb {

using KeyWaiter = std::function<void(int, int, const sigset_t*)>;

class KeyReader {
 public:
  // What happens to keys that arrive while the ring is full.
  enum class WhenFull {
    Drop,  // the program: read and dropped, as the PC dropped them
    Wait,  // the key viewer: left unread until the waiting keys are taken
  };
  // The PC's type-ahead: 15 keys wait to be taken.
  static constexpr std::size_t kTypeAhead = 15;
  // Bytes taken from the input per read; the terminal's own input buffer
  // holds 4096.
  static constexpr std::size_t kChunkBytes = 4096;

  KeyReader(int fd, KeyDecoder decoder, WhenFull when_full = WhenFull::Drop);

  // Reads what is there without waiting and decodes it; settles a held
  // Escape whose time is up. Returns after a bounded amount of input even
  // when the input never runs dry. With WhenFull::Wait it reads only while
  // no key waits, one chunk at a time.
  void read_ready();
  // Waits until input arrives or a held Escape's time is up, at most
  // `max_wait_ms` (-1: no limit), then read_ready(). Returns early when a
  // signal arrives, and at once when a key waits. `mask_while_waiting`:
  // the signal mask for the wait itself, set and undone atomically with it
  // (ppoll), so a signal held back until the wait cannot slip in before it.
  void wait(int max_wait_ms, const sigset_t* mask_while_waiting = nullptr);

  // For a poll that must not wait long: when bytes are held (a lone Escape,
  // or the start of a sequence), waits at most `max_wait_ms` for what may
  // follow, and settles what is still held as at a timeout. A terminal
  // writes a key's sequence at once, so bytes that have sat unanswered
  // until a poll a whole sound later are a lone Escape.
  void settle_held(int max_wait_ms);

  bool has_key() const { return count_ > 0; }
  KeyText take_key();  // the oldest key; has_key() must be true
  // Keystrokes decoded so far, the dropped ones included.
  std::uint64_t keystrokes() const { return keystrokes_; }

  // No more input will come (end of a pipe or file, terminal hung up).
  // Held bytes were settled as at a timeout.
  bool ended() const { return ended_; }

  // Forgets the keys waiting and any held bytes.
  void discard();

  // Milliseconds until a held Escape's time is up; -1 when none is held.
  int escape_wait_ms() const;

  // What wait() sleeps in: waiter(fd, timeout_ms, mask) returns once fd
  // is readable, the time is up or a signal came, with the signal mask
  // `mask` (may be null: unchanged) in force while it sleeps, as ppoll
  // sets it. Unset: a plain ppoll. The
  // sound layer puts its own poll here, so that a key wait also looks
  // after the sound stream.
  void set_waiter(KeyWaiter waiter) { waiter_ = std::move(waiter); }

 private:
  // WhenFull::Wait reads only into an empty ring: room for the keys of one
  // chunk (a byte ends at most one key) and the one a timeout settles.
  static constexpr std::size_t kWaitSlots = kChunkBytes + 1;

  void take(const DecodeResult& r);
  void settle_escape_if_due();

  int fd_;
  KeyDecoder decoder_;
  WhenFull when_full_;
  std::vector<KeyText> ring_;  // sized once; one-byte and two-byte keys need no heap
  std::size_t first_ = 0;      // the oldest key's slot
  std::size_t count_ = 0;
  std::uint64_t keystrokes_ = 0;
  std::int64_t held_since_ms_ = 0;  // when the read that left bytes held happened
  bool ended_ = false;
  KeyWaiter waiter_;
};

}  // namespace zb
