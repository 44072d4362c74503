// Writes the sound path's notice texts and retry timings, and the words of
// the table of ways to play, as a Python module (argv[1]), so that the tests
// read them from the one place the sinks and the choice use instead of
// typing them again.
#include <cstdio>
#include <string>
#include <string_view>

#include "host/audio/device/back_ends.h"
#include "host/audio/sound_path.h"
#include "host/audio/stream_identity.h"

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
  line("QUIET_S", std::to_string(static_cast<double>(sp::kQuietNs) / 1e9));
  line("ANSWER_S", std::to_string(static_cast<double>(sp::kAnswerNs) / 1e9));
  // The server's stream: what it holds, how much it asks for at a time, and
  // the silence written ahead of the sound whenever it starts playing.
  line("SERVER_HOLDS_S", std::to_string(sp::kServerHoldsMs / 1e3));
  line("SERVER_REFILL_S", std::to_string(sp::kServerRefillMs / 1e3));
  line("LEAD_IN_S", std::to_string(sp::kLeadInMs / 1e3));
  // SDL's sink: its ring's low mark, a device buffer, what SDL asks the
  // server to hold, and how long a device that starts may take its first
  // buffers.
  line("RING_LOW_S", std::to_string(sp::kRingLowMs / 1e3));
  line("DEVICE_BUFFER_S", std::to_string(sp::kDeviceBufferMs / 1e3));
  line("SDL_SERVER_BUFFER_S", std::to_string(sp::kSdlServerBufferMs / 1e3));
  line("SDL_PRIME_WAIT_S", std::to_string(sp::kSdlPrimeWaitMs / 1e3));
  line("MUTED", quoted(sp::muted_notice()));
  line("QUIET_LEAD", quoted(sp::kQuietLead));
  line("INAUDIBLE_DB", std::to_string(sp::kInaudibleDb));
  line("HELD_LEAD", quoted(sp::kHeldLead));
  line("HELD_SUSPENDED", quoted(sp::held_notice(sp::kHeldSuspended)));
  line("HELD_NOT_ASKING", quoted(sp::held_notice(sp::kHeldNotAsking)));
  line("HELD_S", std::to_string(static_cast<double>(sp::kHeldNs) / 1e9));
  // How the stream names itself in the mixer (stream_identity.h).
  namespace id = zb::stream_identity;
  line("APP_NAME", quoted(id::kAppName));
  line("APP_ID", quoted(id::kAppId));
  line("ICON_NAME", quoted(id::kIconName));
  line("ROLE", quoted(id::kRole));
  line("RESTORE_ID", quoted(id::kRestoreId));
  line("RUN_STREAM_NAME", quoted(id::stream_name(id::kRunPlays)));
  line("STREAM_PREFIX", quoted(id::stream_name("")));
  // ZINGBAT_AUDIO's words, in the table's order.
  std::string words = "(";
  for (const zb::BackEnd& b : zb::back_ends()) words += quoted(b.word) + ", ";
  line("AUDIO_WORDS", words + ")");
  return std::fclose(f) == 0 ? 0 : 1;
}
