// The keyboard decoder: the bytes a terminal sends, turned into the PC's
// KeyTexts.
//
// A pure state machine, one byte at a time: feed() answers More (the bytes
// so far may still become a key), Key, or Dropped (a whole sequence or
// character that has no KeyText). A lone Escape cannot be told from the
// start of a sequence by its bytes alone, so the caller reports the quiet
// after it with timeout() once kEscapeTimeoutMs have passed without a byte
// (or when the input has ended). Nothing here reads a clock or a device.
//
// What the decoder understands:
// - ASCII and control bytes as their codes; 127 (what terminals send for
//   Backspace) as 8, the PC's Backspace; 0 (Ctrl-Space, Ctrl-2) as the
//   extended key Ctrl-2.
// - UTF-8 characters as their PC code where the PC character set has the
//   glyph; others are dropped, and so is code 253. Bytes 128..255 that do
//   not form valid UTF-8 are dropped: a terminal that sends a byte for a
//   character in some other 8-bit set gives no way to tell which one.
// - ESC followed by a letter, a digit, '-' or '=' as Alt with that key.
// - CSI (ESC [) and SS3 (ESC O) sequences in the xterm, VT220, Linux
//   console and rxvt forms for the function keys, the cursor keys and their
//   Shift, Ctrl and Alt combinations (see key_decoder.cpp).
// - Any further sequences the terminal's own description names, given at
//   construction; they win over the built-in forms.
// Two Escapes in a row are two Escape keys, not Alt-Escape: a doubled
// Escape is far more often typed than Alt-Escape, which the PC drops anyway.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"

namespace zb {

// Keys as a terminal names them, before the PC's codes are chosen.
enum class HostKey : std::uint8_t {
  F1,
  F2,
  F3,
  F4,
  F5,
  F6,
  F7,
  F8,
  F9,
  F10,
  F11,
  F12,
  Up,
  Down,
  Left,
  Right,
  Home,
  End,
  PgUp,
  PgDn,
  Ins,
  Del,
  BackTab,
};

// Only the single modifiers have PC codes; Other stands for combinations
// such as Ctrl-Shift, which the PC keyboard does not give codes of their own.
enum class Modifier : std::uint8_t { None, Shift, Ctrl, Alt, Other };

// xterm's modifier number: 1 + (1 Shift, 2 Alt, 4 Ctrl) added up; -1 (no
// number given) and 1 are no modifier, combinations are Other.
Modifier xterm_modifier(int m);

// The KeyText of a host key with a modifier, or the empty text when the PC
// has no code for the combination (the key is then dropped).
KeyText extended_key(HostKey key, Modifier modifier);

// The two-character KeyText of an extended key: code 0 and the scan code.
KeyText scan_key(std::uint8_t scan_code);

// A short name for an extended key's scan code ("F1", "Ctrl-Left"), or
// nullptr for a scan code that no key gives.
const char* extended_key_name(std::uint8_t scan_code);

// A byte sequence the terminal's description names and the key it means.
// An empty `key` marks a sequence the terminal sends for a key that has no
// PC code: it is recognised and dropped whole.
struct KeySequence {
  std::string bytes;
  KeyText key;
};

struct DecodeResult {
  enum class Kind : std::uint8_t { More, Key, Dropped };
  Kind kind = Kind::More;
  KeyText key;  // set for Key

  bool operator==(const DecodeResult&) const = default;
};

class KeyDecoder {
 public:
  // How long a started Escape waits for the rest of a sequence: terminals
  // send a sequence in one burst, well inside this; a person cannot type a
  // second key that fast.
  static constexpr int kEscapeTimeoutMs = 40;
  // Longest sequence held before it is given up as unknown; real key
  // sequences are at most about eight bytes. No more bytes than this are
  // ever held, whatever arrives.
  static constexpr std::size_t kMaxSequenceBytes = 32;

  KeyDecoder() = default;
  // `terminal_keys`: sequences from the terminal's description; only those
  // that start with ESC and have at least two bytes are used, so that the
  // single control bytes keep their meaning, and none longer than
  // kMaxSequenceBytes, so that no description makes the decoder hold more.
  explicit KeyDecoder(std::vector<KeySequence> terminal_keys);

  DecodeResult feed(unsigned char byte);

  // No byte followed within the Escape timeout, or the input ended. Gives
  // the key the held bytes make on their own (a lone ESC is Escape, 27),
  // or Dropped; More when nothing is held.
  DecodeResult timeout();

  // Bytes are held that wait for more; the caller owes a timeout().
  bool pending() const { return state_ != State::Ground; }
  // How many of the bytes fed so far are held for the key in progress
  // (those of an over-long sequence being passed over are not held).
  std::size_t held_bytes() const;

  // Forgets any held bytes.
  void reset();

 private:
  // Skip: an over-long sequence is being passed over up to its final byte.
  enum class State : std::uint8_t { Ground, Utf8, Escape, Skip };

  DecodeResult ground(unsigned char byte);
  DecodeResult utf8(unsigned char byte);
  DecodeResult escape(unsigned char byte);
  DecodeResult skip(unsigned char byte);
  DecodeResult start_utf8(unsigned char lead, bool alt);
  // Whether seq_ is equal to / a proper prefix of a terminal sequence.
  const KeySequence* terminal_match() const;
  bool terminal_prefix() const;
  DecodeResult done(DecodeResult r);

  std::vector<KeySequence> terminal_keys_;
  State state_ = State::Ground;
  std::string seq_;          // the escape sequence so far, ESC included
  char32_t code_point_ = 0;  // UTF-8 character so far
  int utf8_left_ = 0;        // continuation bytes still to come
  int utf8_length_ = 0;      // bytes of the whole character
  bool utf8_alt_ = false;    // the character came after ESC (Alt)
};

}  // namespace zb
