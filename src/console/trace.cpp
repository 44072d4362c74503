#include "console/trace.h"

namespace zb {

std::string print_event(std::string_view text) {
  std::string event = "print ";
  event += text;
  return event;
}

std::string end_event(int status) { return "end " + std::to_string(status); }

void FileTrace::event(std::uint64_t now, std::string_view what) {
  std::fprintf(out_, "%llu %.*s\n", static_cast<unsigned long long>(now),
               static_cast<int>(what.size()), what.data());
}

void StringTrace::event(std::uint64_t now, std::string_view what) {
  text_ += std::to_string(now);
  text_ += ' ';
  text_ += what;
  text_ += '\n';
}

}  // namespace zb
