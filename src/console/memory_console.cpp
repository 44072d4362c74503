/*
 * Replays scripted keys in tick order through one cursor, next_, shared by polling and waiting,
 * and records screen output as events.
 */
#include "console/memory_console.h"

#include <algorithm>

#include "console/errors.h"

namespace zb {

MemoryConsole::MemoryConsole(Text host_tail, std::vector<ScriptedKey> keys, Trace* trace)
    : tail_(std::move(host_tail)), keys_(std::move(keys)), trace_(trace) {
  // Only the key at next_ is examined, so unsorted, an early key would wait behind a later one.
  std::stable_sort(keys_.begin(), keys_.end(),
                   [](const ScriptedKey& a, const ScriptedKey& b) { return a.tick < b.tick; });
}

KeyText MemoryConsole::poll_key() {
  if (next_ >= keys_.size() && end_without_keys_) end_of_input();
  if (next_ < keys_.size() && keys_[next_].tick <= now()) return keys_[next_++].key;
  return {};
}

void MemoryConsole::wait_for_key(TimePasser& time) {
  // The loop indexes keys_[next_], so end_of_input() must not return; the key itself stays for
  // poll_key() to take.
  if (next_ >= keys_.size()) end_of_input();
  while (time.now() < keys_[next_].tick) time.step();
}

void MemoryConsole::record(Text event) {
  // Traced first, because the move below gives the text away.
  if (trace_) trace_->event(now(), event);
  events_.push_back(std::move(event));
}

void MemoryConsole::clear_screen() { record(Text(kClearEvent)); }

void MemoryConsole::print_line(const Text& text) { record(print_event(text)); }

void MemoryConsole::write_error_report(const Text& line) { record(print_event(line)); }

}  // namespace zb
