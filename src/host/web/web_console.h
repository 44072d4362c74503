// The console on the web page: an 80 x 25 text screen drawn from the screen
// model, keys from the page's keyboard events, the command tail from the
// page's address. Both standard input and output count as the console, as
// at a terminal.
#pragma once
#include <deque>
#include <string>

#include "console/console.h"
#include "console/screen.h"
#include "console/trace.h"

namespace zb {

class WebSink;

class WebConsole final : public Console {
 public:
  // `trace` may be null; it receives the screen events as the render
  // tool's console writes them.
  WebConsole(Text host_tail, Trace* trace);

  // The clock the trace reads `now` from; set before the run starts.
  void attach_time(const TimePasser* time) { time_ = time; }
  // The speaker, whose timeline a key wait in silence follows (may be
  // left unset: such a wait then takes no virtual time).
  void attach_speaker(WebSink* speaker) { speaker_ = speaker; }

  // A key the page's keyboard gave (already a KeyText). As on the PC, and
  // as the terminal's key reader keeps it, at most kTypeAhead keys wait;
  // a key typed while they do is dropped.
  void key_typed(const KeyText& key) {
    if (keys_.size() < kTypeAhead) keys_.push_back(key);
  }
  static constexpr std::size_t kTypeAhead = 15;
  std::size_t keys_waiting() const { return keys_.size(); }

  bool input_is_console() const override { return true; }
  bool output_is_console() const override { return true; }
  Text host_command_tail() const override { return tail_; }
  KeyText poll_key() override;
  void wait_for_key(TimePasser& time) override;
  void clear_screen() override;
  void print_line(const Text& text) override;
  void write_error_report(const Text& line) override;
  void hit_any_key() override;

  // A host's one-line notice (no sound, ...), fitted to the blank last
  // row as the terminal fits it.
  void host_notice(const std::string& line);
  // The run is over: the notice row is blanked, as the terminal's is when
  // the program leaves it, so no notice outlives the run.
  void leave();

  const ScreenModel& screen() const { return screen_; }

 private:
  void draw() const;
  void trace(std::string_view event) const;
  void wait_in_silence(TimePasser& time);

  Text tail_;
  Trace* trace_;
  const TimePasser* time_ = nullptr;
  WebSink* speaker_ = nullptr;
  std::deque<KeyText> keys_;
  ScreenModel screen_{ScreenModel::kDefaultWidth, ScreenModel::kDefaultHeight};
  std::string notice_;  // PC characters, at most one row
};

}  // namespace zb
