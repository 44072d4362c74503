// The tally of unheard sound: what the silent timelines count, what reason
// it is given, and the line said at the end. Driven through the silent sink
// that counts, as the sinks drive it.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "host/audio/paced_silent_sink.h"
#include "host/audio/sound_path.h"
#include "host/audio/unheard_sound.h"

namespace zb {
namespace {

const std::string kNoDevice = sound_path::no_device_notice("x");
const std::string kLost = sound_path::lost_notice("y");
const std::string kBack(sound_path::kBackNotice);
// The closing line names a cause without its next steps: those come in the
// whole notices said before it.
const std::string kNoDeviceCause = "No sound device (x).";
const std::string kLostCause = "The sound device was lost (y).";
const std::string kUnheard = " s of sound went unheard; the cause that held longest: ";

// One step of a run: a notice said, or ticks through a silent sink (the
// divisor 0: the speaker off), or ticks that a device played.
struct Step {
  enum Kind { Notice, Silent, Heard } kind;
  std::string line;
  int ticks = 0;
  std::uint16_t divisor = 0;
};

struct Case {
  const char* what;
  std::vector<Step> steps;
  std::uint64_t ticks;
  std::string reason;
  std::string summary;
};

TEST(UnheardSound, Table) {
  // clang-format off
  const Case cases[] = {
      {"all heard", {{Step::Heard, "", 500, 1193}}, 0, "", ""},
      {"silent on purpose: no notice, nothing to explain",
       {{Step::Silent, "", 500, 1193}}, 0, "", ""},
      {"no device: every sounding tick", {{Step::Notice, kNoDevice}, {Step::Silent, "", 583, 1193}},
       583, kNoDevice, "1.1" + kUnheard + kNoDeviceCause},
      {"the speaker off costs nothing",
       {{Step::Notice, kNoDevice}, {Step::Silent, "", 583, 0}, {Step::Silent, "", 1, 1193}}, 1,
       kNoDevice, "0.1" + kUnheard + kNoDeviceCause},
      {"lost, back: the loss stays the reason",
       {{Step::Heard, "", 100, 1193}, {Step::Notice, kLost}, {Step::Silent, "", 1165, 1193},
        {Step::Notice, kBack}, {Step::Heard, "", 100, 1193}},
       1165, kLost, "2.0" + kUnheard + kLostCause},
      {"the cause that held longest, not the latest",
       {{Step::Notice, kNoDevice}, {Step::Silent, "", 30, 1193}, {Step::Notice, kBack},
        {Step::Notice, kLost}, {Step::Silent, "", 10, 1193}},
       40, kNoDevice, "0.1" + kUnheard + kNoDeviceCause},
      {"one cause's ticks add up across its returns",
       {{Step::Notice, kLost}, {Step::Silent, "", 10, 1193}, {Step::Notice, kBack},
        {Step::Notice, kNoDevice}, {Step::Silent, "", 15, 1193}, {Step::Notice, kLost},
        {Step::Silent, "", 10, 1193}},
       35, kLost, "0.1" + kUnheard + kLostCause},
  };
  // clang-format on
  for (const Case& c : cases) {
    UnheardSound tally;
    for (const Step& s : c.steps) {
      if (s.kind == Step::Notice) tally.notice_said(s.line);
      for (int i = 0; i < s.ticks; ++i) {
        if (s.kind == Step::Silent && s.divisor != 0) tally.tick_unheard();
      }
    }
    EXPECT_EQ(tally.ticks(), c.ticks) << c.what;
    EXPECT_EQ(tally.reason(), c.reason) << c.what;
    EXPECT_EQ(tally.summary(), c.summary) << c.what;
  }
}

TEST(UnheardSound, ALongSilenceIsCountedWithoutOverflow) {
  UnheardSound tally;
  tally.notice_said(kNoDevice);
  // Beyond what a product of ticks and a whole second's nanoseconds holds.
  for (std::uint64_t i = 0; i < 12'000'000; ++i) tally.tick_unheard();
  // 12e6 ticks of 2048 / 1193180 s: 20597.06 s.
  EXPECT_EQ(tally.summary(), "20597.1" + kUnheard + kNoDeviceCause);
}

TEST(UnheardSound, TheSilentSinkCountsTheTicksThatSound) {
  UnheardSound& tally = unheard_sound();
  const std::uint64_t before = tally.ticks();
  tally.notice_said(kNoDevice);
  // A start far back, so that the pacing does not sleep.
  PacedSilentSink sink(0);
  std::vector<std::string> said;
  sink.owe_notice([&](const std::string& l) { said.push_back(l); }, kLost);
  sink.speaker_tick(0);
  sink.speaker_tick(1193);
  sink.speaker_tick(1193);
  sink.speaker_idle();
  sink.speaker_tick(0);
  EXPECT_EQ(tally.ticks() - before, 2u);
  EXPECT_EQ(said, std::vector<std::string>{kLost});
}

}  // namespace
}  // namespace zb
