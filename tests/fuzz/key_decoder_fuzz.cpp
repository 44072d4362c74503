// The key decoder on any bytes a terminal or a pipe may send: it gives only
// KeyTexts the keyboard poll can give, never holds more than one
// sequence's bytes, and always recovers: a quiet brings it back to where a
// fresh decoder starts, and a known key after that decodes as that key.
//
// Input: a header of terminal-description sequences, then bursts of bytes,
// each followed by a quiet (the Escape timeout).
//   byte 0          the number of description sequences (low two bits)
//   per sequence    a length byte (modulo 41), the bytes, a byte choosing
//                   the key it means
//   then, per burst a length byte and the burst's bytes (the last burst may
//                   be cut short by the end of the input)
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "console/key_decoder.h"

namespace {

using zb::DecodeResult;
using zb::KeyDecoder;
using zb::KeyText;

void check(bool ok) {
  if (!ok) std::abort();
}

// What the keyboard poll can give: one PC character (never NUL, which
// leads an extended key; never DEL, which is read as Backspace; never 253,
// which the poll drops), or NUL and the scan code of a key the PC has.
bool poll_can_give(const KeyText& k) {
  if (k.size() == 1) {
    const auto c = static_cast<unsigned char>(k[0]);
    return c != 0 && c != 0x7F && c != 253;
  }
  return k.size() == 2 && k[0] == '\0' &&
         zb::extended_key_name(static_cast<std::uint8_t>(k[1])) != nullptr;
}

void check_result(const DecodeResult& r) {
  if (r.kind == DecodeResult::Kind::Key) {
    check(poll_can_give(r.key));
  } else {
    check(r.key.empty());
  }
}

// After one byte: the held bytes are at most one sequence's, and a decoder
// that holds none owes no quiet unless it is passing over a long sequence.
void check_held(const KeyDecoder& d) {
  check(d.held_bytes() <= KeyDecoder::kMaxSequenceBytes);
  if (d.held_bytes() > 0) check(d.pending());
}

// A copy of the decoder as it stands: the quiet settles everything held,
// a second quiet has nothing left to settle, and a plain key then decodes
// as itself. Without description sequences (which may claim any bytes),
// Escape, Escape, Up decodes as Up whatever came before, with no quiet.
void check_recovery(const KeyDecoder& d, bool plain) {
  KeyDecoder quiet = d;
  check_result(quiet.timeout());
  check(!quiet.pending() && quiet.held_bytes() == 0);
  check(quiet.timeout().kind == DecodeResult::Kind::More);
  check(quiet.feed('a') == (DecodeResult{DecodeResult::Kind::Key, "a"}));
  check(!quiet.pending());
  if (!plain) return;
  KeyDecoder go_on = d;
  DecodeResult last;
  for (unsigned char b : std::string("\x1b\x1b[A")) {
    last = go_on.feed(b);
    check_result(last);
  }
  check(last == (DecodeResult{DecodeResult::Kind::Key,
                              zb::extended_key(zb::HostKey::Up, zb::Modifier::None)}));
  check(!go_on.pending());
}

// The key a description sequence stands for: none (a key the PC has no code
// for), or one of the host keys with one modifier.
KeyText described_key(std::uint8_t choice) {
  if (choice == 0) return {};
  constexpr int kHostKeys = static_cast<int>(zb::HostKey::BackTab) + 1;
  constexpr int kModifiers = static_cast<int>(zb::Modifier::Other) + 1;
  const auto key = static_cast<zb::HostKey>(choice % kHostKeys);
  const auto modifier = static_cast<zb::Modifier>((choice / kHostKeys) % kModifiers);
  return zb::extended_key(key, modifier);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::size_t at = 0;
  auto next = [&]() -> std::uint8_t { return at < size ? data[at++] : 0; };

  std::vector<zb::KeySequence> described;
  const int count = next() & 3;
  // Up to 40 bytes, so that sequences longer than any the decoder holds are
  // offered too (it must pass them by).
  constexpr int kLongestDescribed = 40;
  for (int i = 0; i < count; ++i) {
    const std::size_t length = next() % (kLongestDescribed + 1);
    std::string bytes;
    for (std::size_t j = 0; j < length && at < size; ++j) bytes += static_cast<char>(next());
    described.push_back({bytes, described_key(next())});
  }
  const bool plain = described.empty();

  // `continuous` sees the whole input with a quiet after each burst;
  // `fresh` is made anew for each burst. A quiet leaves nothing behind, so
  // the two give the same result for every byte.
  KeyDecoder continuous(described);
  while (at < size) {
    const std::size_t length = next();
    KeyDecoder fresh(described);
    for (std::size_t j = 0; j < length && at < size; ++j) {
      const unsigned char byte = next();
      const DecodeResult r = continuous.feed(byte);
      check_result(r);
      check(r == fresh.feed(byte));
      check_held(continuous);
      check_recovery(continuous, plain);
    }
    const DecodeResult r = continuous.timeout();
    check_result(r);
    check(r == fresh.timeout());
    check(!continuous.pending() && continuous.held_bytes() == 0);
  }
  return 0;
}
