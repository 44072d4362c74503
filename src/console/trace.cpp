#include "console/trace.h"

#include <algorithm>
#include <charconv>

namespace zb {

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
    std::fwrite(line, 1, static_cast<std::size_t>(end - line), out_);
    return;
  }
  std::fwrite(line, 1, static_cast<std::size_t>(end - line), out_);
  std::fwrite(what.data(), 1, what.size(), out_);
  std::fputc('\n', out_);
}

void StringTrace::event(std::uint64_t now, std::string_view what) {
  text_ += std::to_string(now);
  text_ += ' ';
  text_ += what;
  text_ += '\n';
}

}  // namespace zb
