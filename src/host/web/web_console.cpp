#include "host/web/web_console.h"

#include <algorithm>

#include "console/cp437.h"
#include "host/notice_fit.h"
#include "host/web/page_bridge.h"
#include "host/web/web_sink.h"

namespace zb {

namespace {

// The pause before the key wait after a run-time error, as at the terminal.
constexpr double kHitAnyKeyPauseMs = 200;

void append_row(std::string& out, const std::string& codes) {
  for (char c : codes) append_cp437_as_utf8(out, static_cast<unsigned char>(c));
}

}  // namespace

WebConsole::WebConsole(Text host_tail, Trace* trace) : tail_(std::move(host_tail)), trace_(trace) {
  draw();
}

void WebConsole::trace(std::string_view event) const {
  if (trace_) trace_->event(time_ ? time_->now() : 0, event);
}

void WebConsole::draw() const {
  std::string rows;
  for (int r = 1; r < screen_.height(); ++r) {
    append_row(rows, screen_.text_row(r));
    rows += '\n';
  }
  // Row H: the text area never reaches it; only a notice is shown there.
  std::string last = notice_;
  last.resize(static_cast<std::size_t>(screen_.width()), ' ');
  append_row(rows, last);
  // After a character in the last column the cursor waits beyond it; it is
  // shown in that column.
  page::draw_screen(rows, screen_.row(), std::min(screen_.column(), screen_.width()));
}

KeyText WebConsole::poll_key() {
  if (keys_.empty()) return {};
  KeyText key = keys_.front();
  keys_.pop_front();
  return key;
}

void WebConsole::wait_for_key(TimePasser& time) {
  while (keys_.empty()) {
    if (time.sound_active()) {
      time.step();  // paced by the audio clock, one driver tick
      continue;
    }
    wait_in_silence(time);
  }
}

void WebConsole::wait_in_silence(TimePasser& time) {
  if (!speaker_) {
    page::wait_for_key();
    return;
  }
  speaker_->silent_wait();
  // No timer runs while the page waits for a key; the ticks the wait took
  // are stepped once the key is there, so the key comes at the tick of
  // the time it was typed.
  page::wait_for_key();
  for (std::uint64_t n = speaker_->ticks_behind_clock(); n > 0 && !time.sound_active(); --n) {
    time.step();
  }
}

void WebConsole::clear_screen() {
  screen_.clear();
  trace(kClearEvent);
  draw();
}

void WebConsole::print_line(const Text& text) {
  (void)screen_.print_line(text);
  trace(print_event(text));
  draw();
}

void WebConsole::write_error_report(const Text& line) {
  (void)screen_.line_end();
  (void)screen_.print_line(line);
  trace(print_event(line));
  draw();
}

void WebConsole::hit_any_key() {
  (void)screen_.line_end();
  (void)screen_.put_text(kHitAnyKeyPrompt);
  draw();
  page::sleep_ms(kHitAnyKeyPauseMs);
  keys_.clear();  // keys typed before the prompt could be read do not count
  while (keys_.empty()) page::wait_for_key();
  keys_.clear();
  (void)screen_.line_end();
  draw();
}

void WebConsole::host_notice(const std::string& line) {
  // One row, never wrapped: the line stops short of the last column.
  notice_ = fit_notice(line, screen_.width() - 1);
  draw();
}

void WebConsole::leave() {
  if (notice_.empty()) return;
  notice_.clear();
  draw();
}

}  // namespace zb
