#include "host/audio/device/audio_device.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>

#include "host/audio/device/pulse_sink.h"
#include "host/audio/device/sdl_library.h"
#include "host/audio/device/sdl_sink.h"
#include "host/audio/paced_silent_sink.h"
#include "host/audio/sound_path.h"
#include "host/audio/speaker_sink.h"
#include "host/notice_fit.h"

namespace zb {

namespace {

// SDL's sink, SDL itself loaded first.
std::unique_ptr<RealTimeSink> open_sdl(const SpeakerOptions& options, NoticeFn notice,
                                       std::string& why) {
  if (!load_sdl(why)) return nullptr;
  return SdlSink::open(options.sample_rate, std::move(notice),
                       stream_identity::stream_name(options.plays), why);
}

std::unique_ptr<RealTimeSink> silent_with_bell(NoticeFn notice, const std::string& why,
                                               std::string_view todo) {
  auto sink = std::make_unique<PacedSilentSink>();
  sink->set_bell(true);
  sink->owe_notice(std::move(notice), sound_path::no_device_notice(why, todo));
  return sink;
}

// The words ZINGBAT_AUDIO takes; unset or empty, the first device that
// plays is used.
constexpr std::array<std::string_view, 4> kChoices = {"pulse", "sdl", "speaker", "none"};

// A value that is none of them is said once, naming them, and the run
// goes on as with the variable unset.
std::string unknown_choice_notice(const std::string& value) {
  std::string words;
  for (std::size_t i = 0; i < kChoices.size(); ++i) {
    if (i > 0) words += i + 1 == kChoices.size() ? " or " : ", ";
    words += kChoices[i];
  }
  return notice_line("ZINGBAT_AUDIO=" + value + " is not a choice", "",
                     "Use " + words +
                         ", or leave it unset; until then the sound server, SDL and the speaker "
                         "are tried in turn");
}

}  // namespace

std::unique_ptr<RealTimeSink> open_speaker(NoticeFn notice, SpeakerOptions options) {
  const char* env = std::getenv("ZINGBAT_AUDIO");
  const std::string choice = env ? env : "";
  if (!choice.empty() && std::find(kChoices.begin(), kChoices.end(), choice) == kChoices.end())
    notice(unknown_choice_notice(choice));
  if (choice == "none") return std::make_unique<PacedSilentSink>();

  if (choice == "speaker") {
    FoundSpeaker speaker = find_speaker(SpeakerPlaces::from_environment());
    if (speaker.fd >= 0) return std::make_unique<SpeakerDeviceSink>(std::move(speaker), notice);
    return silent_with_bell(notice, "speaker: " + speaker.why, sound_path::kTrySpeakerTodo);
  }

  std::string sdl_why;
  if (choice == "sdl") {
    if (auto sink = open_sdl(options, notice, sdl_why)) return sink;
    return silent_with_bell(notice, "SDL: " + sdl_why, sound_path::kTrySdlTodo);
  }

  std::string pulse_why;
  auto pulse = PulseSink::open(options.sample_rate, notice,
                               stream_identity::stream_name(options.plays), pulse_why);
  if (pulse->playing_to_server() || choice == "pulse") {
    if (!pulse->playing_to_server())
      pulse->owe_start_notice(sound_path::no_device_notice(pulse_why, sound_path::kTryServerTodo));
    return pulse;
  }
  // Unset (or not one of the four): SDL next, for machines without a
  // sound server, then the speaker, for which the run then stays. With
  // none, the server's sink goes on trying.
  if (auto sink = open_sdl(options, notice, sdl_why)) return sink;
  FoundSpeaker speaker = find_speaker(SpeakerPlaces::from_environment());
  if (speaker.fd >= 0) return std::make_unique<SpeakerDeviceSink>(std::move(speaker), notice);
  const std::string speaker_why = speaker.refused ? "speaker: " + speaker.why + "; " : "";
  pulse->owe_start_notice(
      sound_path::no_device_notice(speaker_why + pulse_why + "; SDL: " + sdl_why));
  return pulse;
}

}  // namespace zb
