// The sound path's tunables and the words it says, each named once: the
// sinks, their unit tests and (through a generated module) the audio tests
// all read them from here, so changing one touches one line.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "host/notice_fit.h"

namespace zb::sound_path {

// ---- a lost device: trying again -------------------------------------

// How often a lost device is tried again (the first time at once), and how
// long an attempt may go without an answer (a server that is stopped)
// before it is given up for a fresh one.
inline constexpr std::int64_t kRetryNs = 1'000'000'000;
inline constexpr std::int64_t kAttemptNs = 1'000'000'000;

// ---- liveness (liveness_watch.h) --------------------------------------

// A wait this long without a sign of life: ask the server.
inline constexpr std::int64_t kQuietNs = 250'000'000;
// An ask unanswered this long: the server is gone.
inline constexpr std::int64_t kAnswerNs = 1'000'000'000;
// A sleep longer than its limit by this much was a stop of the process.
inline constexpr std::int64_t kOversleptNs = 100'000'000;

// ---- pacing without a device (and the speaker's between changes) -------

// While sound plays the timeline keeps between 10 and 30 ms ahead of the
// wall clock, as a device's buffer would let it; idle, it follows the clock
// within 10 ms. Either way the main flow wakes about every 10-20 ms.
inline constexpr std::int64_t kPlayMaxAheadNs = 30'000'000;
inline constexpr std::int64_t kPlayMinAheadNs = 10'000'000;
inline constexpr std::int64_t kIdleMaxAheadNs = 10'000'000;

// ---- buffer sizes -----------------------------------------------------

// The sound server's stream: what the server holds, and how much it asks
// for at a time.
inline constexpr int kServerHoldsMs = 40;
inline constexpr int kServerRefillMs = 10;
// Silence ahead of the sound whenever the server's stream starts playing.
inline constexpr int kLeadInMs = 40;

// SDL: the main flow sleeps while the ring holds more than this (see
// device/sdl_sink.h).
inline constexpr int kRingLowMs = 30;
// 480 samples at 48 kHz: SDL's dummy and disk drivers pace a buffer of
// exactly 10 ms correctly, while 512 (10.67 ms, slept as 10) runs fast.
inline constexpr int kDeviceBufferMs = 10;
// What SDL asks a sound server to hold (see device/sdl_sink.h).
inline constexpr int kSdlServerBufferMs = 40;
// A device that has just started (at the open, and when a lost one comes
// back) is given this long at most to take its first buffers as silence
// (see SdlSink::start_device()).
inline constexpr int kSdlPrimeWaitMs = 200;
// The ring between SDL's sink and its device's callback: 340 ms at 48 kHz.
inline constexpr std::size_t kRingSamples = 16384;

// ---- the web page's worklet (web/web_sink) ------------------------------

// The program fills the worklet to this much unheard sound, then sleeps
// until it has fallen to the low mark. Wider than the native device's
// bounds, since a page's main thread wakes less punctually than a thread
// of its own.
inline constexpr int kWebBoundMs = 60;
inline constexpr int kWebLowMs = 40;
// A tone that starts with the worklet (nearly) dry is preceded by silence
// up to this much, as the native sinks' lead-in: the page's main thread
// stalls most as a run starts, and the worklet plays this silence
// meanwhile. Measured by bench/bench-web-holes.py: with the CPU 6 times
// slower, 40 ms still left holes in 3 runs of 16, 80 ms none.
inline constexpr int kWebLeadInMs = 80;
// Samples go to the worklet in pieces of this much.
inline constexpr int kWebPieceMs = 10;
// A worklet that plays nothing for this long has stopped.
inline constexpr int kWebLostAfterMs = 500;
// Silent, the timeline keeps at most this far ahead of the page's clock.
inline constexpr double kWebSilentAheadMs = 20;

// ---- the notices --------------------------------------------------------

// Each names what failed, why, and what a user can do next, in the form of
// notice_line (host/notice_fit.h), which the row's short form relies on.
inline constexpr std::string_view kNoDeviceWhat = "No sound device";
inline constexpr std::string_view kLostWhat = "The sound device was lost";
inline constexpr std::string_view kBackNotice = "Sound is back.";

// The next steps, by what was tried. Their first clause is the step the
// narrowest row keeps; none may end with ")" (notice_fit.h).
inline constexpr std::string_view kTryAnyTodo =
    "Start a sound server, or set PULSE_SERVER, or use ZINGBAT_AUDIO=speaker with the input "
    "group; ZINGBAT_AUDIO=none is silent";
inline constexpr std::string_view kTryServerTodo =
    "Start a sound server, or set PULSE_SERVER; ZINGBAT_AUDIO=none is silent";
inline constexpr std::string_view kTryPipeWireTodo =
    "Start PipeWire, or set PIPEWIRE_REMOTE, or install libpipewire-0.3-0; ZINGBAT_AUDIO=none is "
    "silent";
inline constexpr std::string_view kTrySdlTodo =
    "Check SDL_AUDIODRIVER, or install libsdl2-2.0-0, or unset ZINGBAT_AUDIO for the sound "
    "server";
inline constexpr std::string_view kTrySpeakerTodo =
    "Join the input group, or load pcspkr, or set ZINGBAT_SPEAKER; DEVICES in zingbat(1) tells how";
inline constexpr std::string_view kComesBackTodo =
    "Start the sound server again, or plug the device in: the sound comes back by itself";
inline constexpr std::string_view kSpeakerGoneTodo =
    "Check the speaker device, or start a sound server for the next run; the bell rings meanwhile";

// The web page's device does not come back within a run.
inline constexpr std::string_view kPageLostTodo = "Run it again to hear it";

inline std::string no_device_notice(const std::string& why, std::string_view todo = kTryAnyTodo) {
  return notice_line(kNoDeviceWhat, why, todo);
}
inline std::string lost_notice(const std::string& why, std::string_view todo = kComesBackTodo) {
  return notice_line(kLostWhat, why, todo);
}

// The server's mixer starts the stream muted, or below this level (its
// volume, the loudest channel's): the alarm is not heard, so the run says
// so, once, when a tone is about to sound.
inline constexpr double kInaudibleDb = -30.0;
inline constexpr std::string_view kMutedLead = "ZINGBAT is muted in the mixer, so nothing is heard";
inline constexpr std::string_view kQuietLead = "ZINGBAT is nearly silent in the mixer";
inline std::string muted_notice() { return notice_line(kMutedLead, "", "Unmute it there"); }
inline std::string quiet_notice(double db) {
  char level[32];
  std::snprintf(level, sizeof level, "%.1f dB", db);
  return notice_line(kQuietLead, level, "Turn it up there");
}
// The notice for a stream at `db` (its loudest channel), or muted; empty
// when it is heard.
inline std::string level_notice(bool muted, double db) {
  if (muted) return muted_notice();
  return db < kInaudibleDb ? quiet_notice(db) : std::string();
}

// A server that is there but holds the stream this long while sound is due
// (its output suspended, or not asking): said once, and the device is not
// taken for lost.
inline constexpr std::int64_t kHeldNs = 1'000'000'000;
inline constexpr std::string_view kHeldLead = "The sound server holds the sound back";
inline constexpr std::string_view kHeldSuspended = "its output is suspended";
inline constexpr std::string_view kHeldNotAsking = "it has asked for none for over a second";
inline std::string held_notice(std::string_view why) {
  return notice_line(
      kHeldLead, why,
      "It plays once the server takes it; pactl list sinks shows the output's state");
}

}  // namespace zb::sound_path
