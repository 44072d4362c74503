// Writes the sound path's notice texts and retry timings, and the words of
// the table of ways to play, as a Python module (argv[1]), so that the tests
// read them from the one place the sinks and the choice use instead of
// typing them again.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/audio/device/back_ends.h"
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
  line("NO_DEVICE_LEAD", quoted(sp::kNoDeviceLead));
  line("LOST_LEAD", quoted(sp::kLostLead));
  // The whole notices, with %s for the reason.
  line("NO_DEVICE", quoted(sp::no_device_notice("%s")));
  line("LOST", quoted(sp::lost_notice("%s")));
  line("BACK", quoted(sp::kBackNotice));
  line("RETRY_S", std::to_string(static_cast<double>(sp::kRetryNs) / 1e9));
  line("ATTEMPT_S", std::to_string(static_cast<double>(sp::kAttemptNs) / 1e9));
  // ZINGBAT_AUDIO's words, in the table's order.
  std::string words = "(";
  for (const zb::BackEnd& b : zb::back_ends()) words += quoted(b.word) + ", ";
  line("AUDIO_WORDS", words + ")");
  return std::fclose(f) == 0 ? 0 : 1;
}
