// zingbat on a web page: the program wired as the native main wires it,
// with the page's screen, keyboard and AudioWorklet in place of the
// terminal and the sound device. The page starts one instance per run.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "control/program.h"
#include "host/system_clock.h"
#include "host/web/page_bridge.h"
#include "host/web/web_console.h"
#include "host/web/web_keys.h"
#include "host/web/web_sink.h"

namespace {

// The console of the run in progress, for the page's key events; the one
// way in from the page, so it is the one global.
zb::WebConsole* g_console = nullptr;

// The trace of the test hook, written by the render tool's writer into
// memory.
class MemoryTraceFile {
 public:
  MemoryTraceFile() : file_(open_memstream(&data_, &size_)), trace_(file_) {}
  ~MemoryTraceFile() {
    if (file_) std::fclose(file_);
    std::free(data_);
  }
  MemoryTraceFile(const MemoryTraceFile&) = delete;
  MemoryTraceFile& operator=(const MemoryTraceFile&) = delete;

  zb::Trace* trace() { return file_ ? &trace_ : nullptr; }
  std::string text() {
    if (!file_) return {};
    std::fflush(file_);
    return std::string(data_, size_);
  }

 private:
  char* data_ = nullptr;
  std::size_t size_ = 0;
  std::FILE* file_;
  zb::FileTrace trace_;
};

}  // namespace

// A key event of the page: KeyboardEvent.key and the modifiers (1 Shift,
// 2 Ctrl, 4 Alt). Returns how many KeyTexts it gave the program; 0 leaves
// the key to the browser.
extern "C" EMSCRIPTEN_KEEPALIVE int zb_web_key(const char* key, int modifiers) {
  const zb::WebKey k{key, (modifiers & 1) != 0, (modifiers & 2) != 0, (modifiers & 4) != 0};
  const std::vector<zb::KeyText> texts = zb::web_key_texts(k);
  if (g_console) {
    for (const zb::KeyText& t : texts) g_console->key_typed(t);
  }
  return static_cast<int>(texts.size());
}

// The test hook's count of the keys that wait to be taken.
extern "C" EMSCRIPTEN_KEEPALIVE int zb_web_keys_waiting() {
  return g_console ? static_cast<int>(g_console->keys_waiting()) : 0;
}

int main(int argc, char** argv) {
  using namespace zb;
  const Text tail = host_tail_of_arguments(argc, argv);
  const long state = page::fixed_state();
  std::unique_ptr<MemoryTraceFile> trace_file;
  if (page::trace_wanted()) trace_file = std::make_unique<MemoryTraceFile>();
  Trace* trace = trace_file ? trace_file->trace() : nullptr;

  WebConsole console(tail, trace);
  WebSink speaker([&console](const std::string& why) { console.host_notice(why); });
  ProgramParts parts(&speaker, trace);
  console.attach_time(&parts.engine);
  console.attach_speaker(&speaker);
  SystemClock clock;
  if (state >= 0) parts.random.set_state(static_cast<std::uint32_t>(state));
  Services services = parts.services(console, clock, state >= 0);

  g_console = &console;
  const int status = run_zingbat(services);
  g_console = nullptr;
  console.leave();
  if (trace) trace->event(parts.engine.now(), end_event(status));
  page::run_ended(status, trace_file ? trace_file->text() : std::string());
  return status;
}
