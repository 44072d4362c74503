// The key viewer: what the keyboard poll makes of each key pressed.
#include "keys.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "console/cp437.h"
#include "console/key_decoder.h"
#include "host/terminal/key_reader.h"
#include "host/terminal/raw_terminal.h"
#include "host/terminal/terminal_signals.h"
#include "host/terminal/terminfo_keys.h"
#include "host/write_all.h"

namespace {

// Three of the same key in a row end the viewer: with the keyboard raw,
// no key of its own is left to end it.
constexpr int kRepeatsToEnd = 3;

std::string hex_of(const zb::KeyText& key) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (char c : key) {
    const auto b = static_cast<unsigned char>(c);
    out += kDigits[b >> 4];
    out += kDigits[b & 0x0F];
  }
  return out;
}

std::string name_of(const zb::KeyText& key) {
  if (key.size() == 2 && key[0] == '\0') {
    const char* name = zb::extended_key_name(static_cast<std::uint8_t>(key[1]));
    return name ? name : "extended key";
  }
  if (key.size() != 1) return "?";
  const auto c = static_cast<unsigned char>(key[0]);
  switch (c) {
    case 8: return "Backspace";
    case 9: return "Tab";
    case 13: return "Enter";
    case 27: return "Escape";
    case 28: return "Ctrl-\\";
    case 29: return "Ctrl-]";
    case 30: return "Ctrl-^";
    case 31: return "Ctrl-_";
    case 32: return "Space";
    case 127: return "Delete";
    default: break;
  }
  if (c == 0) return "NUL";
  if (c < 27) return std::string("Ctrl-") + static_cast<char>('A' + c - 1);
  std::string glyph;
  zb::append_cp437_as_utf8(glyph, c);
  return glyph;
}


}  // namespace

int run_key_viewer() {
  constexpr int kIn = STDIN_FILENO;
  // The handlers first: a signal that comes while the terminal is being
  // set raw finds them there and puts it back.
  zb::install_terminal_signal_handlers();
  zb::RawMode raw(kIn);  // nothing changes when the input is no terminal
  zb::write_all(STDERR_FILENO, "Each key is shown as its key text in hex and a name. "
                               "Press the same key three times in a row to end.\n");
  // Every key is shown, however fast they come: what is not yet shown
  // waits unread in the input, so memory stays the same.
  zb::KeyReader reader(kIn, zb::KeyDecoder(zb::terminfo_key_sequences(kIn)),
                       zb::KeyReader::WhenFull::Wait);
  zb::KeyText last;
  int repeats = 0;
  std::string lines;  // kept, so that a flood allocates nothing per key
  int write_errno = 0;
  while (repeats < kRepeatsToEnd && write_errno == 0) {
    reader.wait(-1);
    // The lines of the keys read together go out in one write.
    lines.clear();
    while (reader.has_key() && repeats < kRepeatsToEnd) {
      const zb::KeyText key = reader.take_key();
      lines += hex_of(key) + " " + name_of(key) + "\n";
      repeats = key == last ? repeats + 1 : 1;
      last = key;
    }
    write_errno = zb::write_all(STDOUT_FILENO, lines);
    if (reader.ended() && !reader.has_key()) break;
  }
  raw.restore();
  zb::remove_terminal_signal_handlers();
  if (write_errno == 0) return 0;
  // A reader gone away (EPIPE, SIGPIPE ignored) needs no word.
  if (write_errno != EPIPE) {
    zb::write_all(STDERR_FILENO, std::string("zingbat-render: cannot write to standard output: ") +
                                     std::strerror(write_errno) + "\n");
  }
  return 1;
}
