// A console in memory: keys scripted by the virtual tick at which they
// arrive, screen events recorded (and traced). It is the render tool's
// console and the tests' one. Standard input and output count as not the
// console, so a run-time error does not wait for a key.
#pragma once
#include <cstdint>
#include <vector>

#include "console/console.h"
#include "console/trace.h"

namespace zb {

struct ScriptedKey {
  std::uint64_t tick = 0;  // arrives when virtual time reaches this tick
  KeyText key;             // delivered as it stands
};

class MemoryConsole final : public Console {
 public:
  // `trace` may be null. Keys with the same tick keep their order.
  MemoryConsole(Text host_tail, std::vector<ScriptedKey> keys, Trace* trace);

  // The clock that poll_key reads `now` from; set before the run starts.
  void attach_time(const TimePasser* time) { time_ = time; }

  bool input_is_console() const override { return false; }
  bool output_is_console() const override { return false; }
  Text host_command_tail() const override { return tail_; }
  // The earliest scripted key whose tick is at most `now`, or nothing;
  // once no key is left, where end_polls_without_keys was called, the run
  // ends as at the end of redirected input.
  KeyText poll_key() override;
  // For a run that nothing but a key could end (no tick limit): its polls
  // end it once the keys are used up, instead of polling for ever.
  void end_polls_without_keys() { end_without_keys_ = true; }
  // Steps time until the next scripted key arrives; with none left the run
  // ends as at the end of redirected input.
  void wait_for_key(TimePasser& time) override;
  void clear_screen() override;
  void print_line(const Text& text) override;
  void write_error_report(const Text& line) override;
  void hit_any_key() override {}

  // What was written, one entry per event: "clear", "print <text>".
  const std::vector<Text>& events() const { return events_; }
  std::size_t keys_left() const { return keys_.size() - next_; }

 private:
  std::uint64_t now() const { return time_ ? time_->now() : 0; }
  void record(Text event);

  Text tail_;
  std::vector<ScriptedKey> keys_;
  std::size_t next_ = 0;
  bool end_without_keys_ = false;
  Trace* trace_;
  const TimePasser* time_ = nullptr;
  std::vector<Text> events_;
};

}  // namespace zb
