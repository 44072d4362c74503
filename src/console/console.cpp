/*
 * Builds the command tail by joining the arguments and then normalising them, and turns single
 * keyboard polls into a blocking key read.
 */
#include "console/console.h"

namespace zb {

Text host_tail_of_arguments(int argc, const char* const* argv) {
  Text tail;
  for (int i = 1; i < argc; ++i) {
    if (i > 1) tail += ' ';
    tail += argv[i];
  }
  return tail;
}

Text normalise_command_tail(const Text& host_tail) {
  // Only leading blanks go: "  a  b " becomes "A  B ".
  std::size_t i = 0;
  while (i < host_tail.size() && host_tail[i] == ' ') ++i;
  Text out;
  for (; i < host_tail.size(); ++i) {
    char c = host_tail[i];
    if (c == '\r' || c == '\0') break;
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    out += c;
  }
  return out;
}

Text command_tail(const Console& console) {
  return normalise_command_tail(console.host_command_tail());
}

KeyText wait_key(Console& console, TimePasser& time) {
  for (;;) {
    KeyText key = console.poll_key();
    if (!key.empty()) return key;
    // A return promises no key, so the loop polls again.
    console.wait_for_key(time);
  }
}

}  // namespace zb
