#include "console/trace.h"

#include <charconv>

namespace zb {

void FileTrace::event(std::uint64_t now, std::string_view what) {
  // A render writes some ten thousand lines a minute of sound: the number
  // by hand and one write into the stream's buffer, not a formatted print.
  char head[24];
  char* end = std::to_chars(head, head + sizeof head - 1, now).ptr;
  *end++ = ' ';
  std::fwrite(head, 1, static_cast<std::size_t>(end - head), out_);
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
