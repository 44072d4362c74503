#include "console/trace.h"

#include <algorithm>
#include <charconv>

namespace zb {

namespace {

// Only the main flow writes a trace, so its stream needs no lock: with the
// WAV sink's writer thread the process has two threads, and glibc would
// then take the stream's lock at every line.
void put(const char* data, std::size_t n, std::FILE* out) {
#if defined(__GLIBC__)
  fwrite_unlocked(data, 1, n, out);
#else
  std::fwrite(data, 1, n, out);
#endif
}

}  // namespace

std::string print_event(std::string_view text) {
  std::string event = "print ";
  event += text;
  return event;
}

std::string end_event(int status) { return "end " + std::to_string(status); }

void FileTrace::event(std::uint64_t now, std::string_view what) {
  // A render writes some ten thousand lines a minute of sound: the line
  // is put together here and goes into the stream's buffer in one call.
  char line[128];
  char* end = std::to_chars(line, line + 24, now).ptr;
  *end++ = ' ';
  const std::size_t room = static_cast<std::size_t>(line + sizeof line - 1 - end);
  if (what.size() <= room) {
    end = std::copy(what.begin(), what.end(), end);
    *end++ = '\n';
    put(line, static_cast<std::size_t>(end - line), out_);
    return;
  }
  put(line, static_cast<std::size_t>(end - line), out_);
  put(what.data(), what.size(), out_);
  put("\n", 1, out_);
}

void StringTrace::event(std::uint64_t now, std::string_view what) {
  text_ += std::to_string(now);
  text_ += ' ';
  text_ += what;
  text_ += '\n';
}

}  // namespace zb
