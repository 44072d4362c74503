#include "host/audio/device/audio_device.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "host/audio/device/back_ends.h"
#include "host/audio/device/pipewire_sink.h"
#include "host/audio/device/pulse_sink.h"
#include "host/audio/device/sdl_library.h"
#include "host/audio/device/sdl_sink.h"
#include "host/audio/paced_silent_sink.h"
#include "host/audio/sound_path.h"
#include "host/audio/speaker_sink.h"
#include "host/notice_fit.h"

namespace zb {

namespace {

Opened open_pulse(const NoticeFn& notice, const SpeakerOptions& options) {
  Opened o;
  auto sink = PulseSink::open(options.sample_rate, notice,
                              stream_identity::stream_name(options.plays), o.why);
  o.playing = sink->playing_to_server();
  o.owe_notice = [s = sink.get()](const std::string& line) { s->owe_start_notice(line); };
  o.sink = std::move(sink);
  return o;
}

Opened open_pipewire(const NoticeFn& notice, const SpeakerOptions& options) {
  Opened o;
  auto sink = PipeWireSink::open(options.sample_rate, notice,
                                 stream_identity::stream_name(options.plays), o.why);
  o.playing = sink && sink->playing();
  if (sink) o.owe_notice = [s = sink.get()](const std::string& line) { s->owe_start_notice(line); };
  o.sink = std::move(sink);
  return o;
}

// SDL's sink, SDL itself loaded first.
Opened open_sdl(const NoticeFn& notice, const SpeakerOptions& options) {
  Opened o;
  if (load_sdl(o.why))
    o.sink = SdlSink::open(options.sample_rate, notice, stream_identity::stream_name(options.plays),
                           o.why);
  o.playing = o.sink != nullptr;
  return o;
}

Opened open_speaker_device(const NoticeFn& notice, const SpeakerOptions&) {
  Opened o;
  FoundSpeaker speaker = find_speaker(SpeakerPlaces::from_environment());
  o.unasked = speaker.refused;  // one that is not there is said only when asked for
  o.why = speaker.why;
  if (speaker.fd >= 0) {
    o.sink = std::make_unique<SpeakerDeviceSink>(std::move(speaker), notice);
    o.playing = true;
  }
  return o;
}

Opened open_none(const NoticeFn&, const SpeakerOptions&) {
  Opened o;
  o.sink = std::make_unique<PacedSilentSink>();
  o.playing = true;
  return o;
}

constexpr std::array<BackEnd, 5> kBackEnds{{
    // The sound server through libpulse: PulseAudio, or PipeWire's pulse
    // front. First, as the desktop's own; kept when nothing plays, since it
    // tries again for as long as the run lasts.
    {"pulse", "", sound_path::kTryServerTodo, "the sound server", 1, true, false, &open_pulse},
    // PipeWire's own protocol, for PipeWire without its pulse front. Not
    // first, although beside pipewire-pulse it costs the daemons a quarter
    // of the pulse protocol's CPU (docs/PERFORMANCE.md): a PipeWire run for
    // video only, beside PulseAudio, takes the stream and has no sink to
    // link it to.
    {"pipewire", "PipeWire", sound_path::kTryPipeWireTodo, "PipeWire", 2, false, false,
     &open_pipewire},
    // SDL2, with its own choice of driver, for machines without a server.
    {"sdl", "SDL", sound_path::kTrySdlTodo, "SDL", 3, false, false, &open_sdl},
    // The kernel's tone device; a run that starts on it stays there.
    {"speaker", "speaker", sound_path::kTrySpeakerTodo, "the speaker", 4, false, true,
     &open_speaker_device},
    // Silent on purpose: no notice, no bell.
    {"none", "", "", "", 0, false, false, &open_none},
}};

std::string reason(const BackEnd& b, const Opened& o) {
  return b.label.empty() ? o.why : std::string(b.label) + ": " + o.why;
}

std::unique_ptr<RealTimeSink> silent_with_bell(NoticeFn notice, const std::string& why,
                                               std::string_view todo) {
  auto sink = std::make_unique<PacedSilentSink>();
  sink->set_bell(true);
  sink->owe_notice(std::move(notice), sound_path::no_device_notice(why, todo));
  return sink;
}

// A sink that does not play yet says why once the first tone is about to
// sound: one that keeps trying itself, or a silent one with the bell.
std::unique_ptr<RealTimeSink> without_device(Opened o, const NoticeFn& notice,
                                             const std::string& why, std::string_view todo) {
  if (!o.sink || !o.owe_notice) return silent_with_bell(notice, why, todo);
  o.owe_notice(sound_path::no_device_notice(why, todo));
  return std::move(o.sink);
}

// The ways tried when nothing is chosen, in their order.
std::vector<const BackEnd*> fallback_order() {
  std::vector<const BackEnd*> order;
  for (const BackEnd& b : kBackEnds)
    if (b.place > 0) order.push_back(&b);
  std::sort(order.begin(), order.end(),
            [](const BackEnd* a, const BackEnd* b) { return a->place < b->place; });
  return order;
}

// "a, b, c or d".
template <typename Items, typename Name>
std::string listed(const Items& items, Name name, std::string_view last) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += i + 1 == items.size() ? std::string(" ") + std::string(last) + " " : ", ";
    out += name(items[i]);
  }
  return out;
}

// A value that is no row's word is said once, naming the words, and the
// run goes on as with the variable unset.
std::string unknown_choice_notice(const std::string& value) {
  const std::string words = listed(
      kBackEnds, [](const BackEnd& b) { return std::string(b.word); }, "or");
  const std::string tried = listed(
      fallback_order(), [](const BackEnd* b) { return std::string(b->spoken); }, "and");
  return notice_line(
      "ZINGBAT_AUDIO=" + value + " is not a choice", "",
      "Use " + words + ", or leave it unset; until then " + tried + " are tried in turn");
}

}  // namespace

std::span<const BackEnd> back_ends() { return kBackEnds; }

std::unique_ptr<RealTimeSink> open_speaker(NoticeFn notice, SpeakerOptions options) {
  const char* env = std::getenv("ZINGBAT_AUDIO");
  const std::string choice = env ? env : "";
  const auto chosen = std::find_if(kBackEnds.begin(), kBackEnds.end(),
                                   [&](const BackEnd& b) { return b.word == choice; });
  if (chosen != kBackEnds.end()) {
    Opened o = chosen->open(notice, options);
    if (o.playing) return std::move(o.sink);
    const std::string why = reason(*chosen, o);
    return without_device(std::move(o), notice, why, chosen->todo);
  }
  if (!choice.empty()) notice(unknown_choice_notice(choice));

  // Unset (or no row's word): each way in its place, the first that plays.
  Opened keeper;
  std::string first;
  std::string rest;
  for (const BackEnd* b : fallback_order()) {
    Opened o = b->open(notice, options);
    if (o.playing) return std::move(o.sink);
    if (o.unasked) {
      std::string& to = b->said_first ? first : rest;
      to += (to.empty() ? "" : "; ") + reason(*b, o);
    }
    if (b->last_resort) keeper = std::move(o);
  }
  const std::string why = first.empty() ? rest : first + "; " + rest;
  return without_device(std::move(keeper), notice, why, sound_path::kTryAnyTodo);
}

}  // namespace zb
