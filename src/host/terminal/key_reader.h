// Keys read from a terminal or a pipe through the key decoder, with the
// lone Escape settled by the wall clock.
//
// What has arrived is read and decoded at once and the keys wait in typing
// order, as in the PC's keyboard buffer. The Escape timeout is counted from
// the moment a read found the held bytes, and only once nothing more is
// there to read, so bytes already waiting are never split by it.
#pragma once
#include <cstdint>
#include <deque>
#include <functional>

#include "console/key_decoder.h"

namespace zb {

class KeyReader {
 public:
  KeyReader(int fd, KeyDecoder decoder);

  // Reads what is there without waiting and decodes it; settles a held
  // Escape whose time is up.
  void read_ready();
  // Waits until input arrives or a held Escape's time is up, at most
  // `max_wait_ms` (-1: no limit), then read_ready(). Returns early when a
  // signal arrives.
  void wait(int max_wait_ms);

  // For a poll that must not wait long: when bytes are held (a lone Escape,
  // or the start of a sequence), waits at most `max_wait_ms` for what may
  // follow, and settles what is still held as at a timeout. A terminal
  // writes a key's sequence at once, so bytes that have sat unanswered
  // until a poll a whole sound later are a lone Escape.
  void settle_held(int max_wait_ms);

  bool has_key() const { return !keys_.empty(); }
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

  // What wait() sleeps in: waiter(fd, timeout_ms) returns once fd is
  // readable, the time is up or a signal came. Unset: a plain poll. The
  // sound layer puts its own poll here, so that a key wait also looks
  // after the sound stream.
  void set_waiter(std::function<void(int, int)> waiter) { waiter_ = std::move(waiter); }

 private:
  void take(const DecodeResult& r);
  void settle_escape_if_due();

  int fd_;
  KeyDecoder decoder_;
  std::deque<KeyText> keys_;
  std::uint64_t keystrokes_ = 0;
  std::int64_t held_since_ms_ = 0;  // when the read that left bytes held happened
  bool ended_ = false;
  std::function<void(int, int)> waiter_;
};

}  // namespace zb
