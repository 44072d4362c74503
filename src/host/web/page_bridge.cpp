/*
 * Each call to the page is a pair: a JavaScript body that EM_JS or EM_ASYNC_JS makes callable from
 * C++, and a wrapper in zb::page that converts the types around it. Strings and samples cross as
 * addresses in the program's memory, which the JavaScript side reads through emscripten's helpers.
 * The EM_ASYNC_JS bodies suspend the program at their await, and the page's events, such as
 * zb_web_key, can run before it resumes.
 */
#include "host/web/page_bridge.h"

#include <emscripten.h>

#include <cstdlib>

// The page's host object for this run is Module.zingbatHost (page/zingbat.js).
// clang-format off
EM_JS(double, zb_page_fixed_state, (), {
  return Module.zingbatHost.fixedState();
});
EM_JS(int, zb_page_trace_wanted, (), {
  return Module.zingbatHost.traceWanted() ? 1 : 0;
});
EM_JS(void, zb_page_draw, (const char* rows, int row, int column), {
  Module.zingbatHost.draw(UTF8ToString(rows), row, column);
});
EM_ASYNC_JS(void, zb_page_wait_key, (), {
  await Module.zingbatHost.waitKey();
});
EM_JS(int, zb_page_audio_rate, (), {
  return Module.zingbatHost.audioRate();
});
EM_ASYNC_JS(void, zb_page_sleep, (double ms), {
  await Module.zingbatHost.sleep(ms);
});
// lengthBytesUTF8 leaves out the closing NUL, hence the + 1. The block comes from the program's
// own heap and the caller must free it.
EM_JS(char*, zb_page_audio_missing, (), {
  const why = Module.zingbatHost.audioMissingNotice();
  const size = lengthBytesUTF8(why) + 1;
  const text = _malloc(size);
  stringToUTF8(why, text, size);
  return text;
});
// A byte address shifted by 2 is an index into HEAPF32: 256 floats at 4096 are elements 1024 to
// 1280. subarray is a view, not a copy, so its contents hold only until the caller reuses the
// buffer.
EM_JS(void, zb_page_audio_push, (const float* samples, int count), {
  Module.zingbatHost.audioPush(HEAPF32.subarray(samples >> 2, (samples >> 2) + count));
});
EM_JS(double, zb_page_audio_unheard, (), {
  return Module.zingbatHost.audioUnheard();
});
EM_ASYNC_JS(int, zb_page_audio_wait, (int timeout_ms), {
  return await Module.zingbatHost.audioWaitPlayed(timeout_ms) ? 1 : 0;
});
EM_JS(void, zb_page_audio_sleep, (), {
  Module.zingbatHost.audioSleep();
});
EM_ASYNC_JS(int, zb_page_audio_wake, (), {
  return await Module.zingbatHost.audioWake() ? 1 : 0;
});
EM_JS(void, zb_page_audio_complete, (), {
  Module.zingbatHost.audioComplete();
});
EM_JS(void, zb_page_audio_close, (), {
  Module.zingbatHost.audioClose();
});
EM_JS(void, zb_page_run_ended, (int status, const char* trace, int length), {
  Module.zingbatHost.runEnded(status, UTF8ToString(trace, length));
});
// clang-format on

namespace zb::page {

long fixed_state() { return static_cast<long>(zb_page_fixed_state()); }
bool trace_wanted() { return zb_page_trace_wanted() != 0; }
void draw_screen(const std::string& utf8_rows, int cursor_row, int cursor_column) {
  zb_page_draw(utf8_rows.c_str(), cursor_row, cursor_column);
}
void wait_for_key() { zb_page_wait_key(); }
// A zero or negative time still goes through the page's await, as 0.
void sleep_ms(double ms) { zb_page_sleep(ms <= 0 ? 0 : ms); }
double now_ms() { return emscripten_get_now(); }
int audio_rate() { return zb_page_audio_rate(); }
std::string audio_unavailable_notice() {
  char* why = zb_page_audio_missing();
  // Copied before the free, since `why` is the block the JavaScript side allocated.
  std::string text = why;
  std::free(why);
  return text;
}
void audio_push(const float* samples, std::size_t count) {
  zb_page_audio_push(samples, static_cast<int>(count));
}
std::size_t audio_unheard() { return static_cast<std::size_t>(zb_page_audio_unheard()); }
bool audio_wait_played(int timeout_ms) { return zb_page_audio_wait(timeout_ms) != 0; }
void audio_sleep() { zb_page_audio_sleep(); }
bool audio_wake() { return zb_page_audio_wake() != 0; }
void audio_complete() { zb_page_audio_complete(); }
void audio_close() { zb_page_audio_close(); }
void run_ended(int status, const std::string& trace) {
  zb_page_run_ended(status, trace.data(), static_cast<int>(trace.size()));
}

}  // namespace zb::page
