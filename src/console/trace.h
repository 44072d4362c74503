// The render trace: one line per event, "<now> <event>", in the order the
// events happen. The format is fixed by docs/RENDER.md.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace zb {

class Trace {
 public:
  virtual ~Trace() = default;
  virtual void event(std::uint64_t now, std::string_view what) = 0;
};

// The events of the console and of the program's end, as the trace names
// them; every console that traces uses these.
inline constexpr std::string_view kClearEvent = "clear";
std::string print_event(std::string_view text);  // "print <text>"
std::string end_event(int status);               // "end <status>"

// Writes to a stdio stream (a file, or standard output).
class FileTrace final : public Trace {
 public:
  explicit FileTrace(std::FILE* out) : out_(out) {}
  void event(std::uint64_t now, std::string_view what) override;

 private:
  std::FILE* out_;
};

// Collects the lines in memory, for tests.
class StringTrace final : public Trace {
 public:
  void event(std::uint64_t now, std::string_view what) override;
  const std::string& text() const { return text_; }
  void clear() { text_.clear(); }

 private:
  std::string text_;
};

}  // namespace zb
