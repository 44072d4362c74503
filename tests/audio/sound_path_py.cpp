// Writes the sound path's notice texts and retry timings as a Python module
// (argv[1]), so that the audio tests read them from the one header the sinks
// use instead of typing them again.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/audio/sound_path.h"

namespace {

std::string quoted(std::string_view s) {
  std::string out = "\"";
  for (const char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: sound_path_py OUTPUT.py\n");
    return 2;
  }
  FILE* f = std::fopen(argv[1], "w");
  if (!f) return 1;
  namespace sp = zb::sound_path;
  const auto line = [f](const char* name, const std::string& value) {
    std::fprintf(f, "%s = %s\n", name, value.c_str());
  };
  std::fprintf(f, "# Generated from src/host/audio/sound_path.h by sound_path_py: do not edit.\n");
  line("NO_DEVICE_WHAT", quoted(sp::kNoDeviceWhat));
  line("LOST_WHAT", quoted(sp::kLostWhat));
  // The whole notices, with %s for the reason, by what was tried.
  line("NO_DEVICE", quoted(sp::no_device_notice("%s")));
  line("NO_DEVICE_SERVER", quoted(sp::no_device_notice("%s", sp::kTryServerTodo)));
  line("NO_DEVICE_SDL", quoted(sp::no_device_notice("%s", sp::kTrySdlTodo)));
  line("NO_DEVICE_SPEAKER", quoted(sp::no_device_notice("%s", sp::kTrySpeakerTodo)));
  line("LOST", quoted(sp::lost_notice("%s")));
  line("LOST_SPEAKER", quoted(sp::lost_notice("%s", sp::kSpeakerGoneTodo)));
  line("LOST_PAGE", quoted(sp::lost_notice("%s", sp::kPageLostTodo)));
  line("BACK", quoted(sp::kBackNotice));
  line("RETRY_S", std::to_string(static_cast<double>(sp::kRetryNs) / 1e9));
  line("ATTEMPT_S", std::to_string(static_cast<double>(sp::kAttemptNs) / 1e9));
  return std::fclose(f) == 0 ? 0 : 1;
}
