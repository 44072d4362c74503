// A notice made to fit its row: whole when it fits, then what failed with
// as much of what to do as fits (the why while there is room), then what
// failed alone; cut only when nothing else is left. And the parts a notice
// splits back into.
#include <gtest/gtest.h>

#include "host/notice_fit.h"

#include "host/audio/sound_path.h"

namespace zb {
namespace {

const std::string kLost = notice_line("The sound device was lost", "Connection terminated",
                                      "Start the server again, or plug it in: it comes back");

struct Case {
  const char* what;
  std::string line;
  int columns;
  std::string shown;
};

TEST(FitNotice, Table) {
  const Case cases[] = {
      {"fits whole", kLost, 104, kLost},
      {"the why and the todo's first clause", kLost, 103,
       "The sound device was lost (Connection terminated). Start the server again."},
      {"the why and the first clause exactly", kLost, 74,
       "The sound device was lost (Connection terminated). Start the server again."},
      {"without the why, then", kLost, 73, "The sound device was lost. Start the server again."},
      {"the first clause without the why exactly", kLost, 50,
       "The sound device was lost. Start the server again."},
      {"more clauses where they fit",
       notice_line("No sound", "", "Start a server, or set PULSE_SERVER; or use the speaker"), 50,
       "No sound. Start a server, or set PULSE_SERVER."},
      {"what failed alone", kLost, 49, "The sound device was lost."},
      {"what failed, cut", kLost, 20, "The sound device ..."},
      {"a very narrow row", kLost, 2, "Th"},
      {"a why alone, cut last", "No sound (Connection refused by the server).", 30,
       "No sound (Connection refu...)."},
      {"no why, no todo", "Sound is back.", 10, "Sound i..."},
      {"nothing", "Sound is back.", 0, ""},
      // clang-format off
      {"controls shown as blanks", "a\tb\x1b" "c", 10, "a b c"},
      // clang-format on
      {"characters, not bytes", notice_line("No sound device", "\xc3\xa9t\xc3\xa9", "Do x, then y"),
       30, "No sound device (\xc3\xa9t\xc3\xa9). Do x."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_notice(c.line, c.columns), c.shown) << c.what;
  }
}

struct PartsCase {
  const char* what;
  NoticeParts parts;
};

TEST(NoticeParts, SplitBackWhateverTheWhyHolds) {
  const PartsCase cases[] = {
      {"all three", {"No sound device", "x: y", "Start a server, or set PULSE_SERVER"}},
      {"a why with its own parts", {"No sound device", "SDL (ALSA). Retry (2). x", "Do this"}},
      {"a why that ends like a line", {"No sound device", "it said (no).", ""}},
      {"no why", {"ZINGBAT_AUDIO=x is not a choice", "", "See zingbat(1)"}},
      {"neither", {"Sound is back", "", ""}},
  };
  for (const PartsCase& c : cases) {
    const NoticeParts got = notice_parts(notice_line(c.parts.what, c.parts.why, c.parts.todo));
    EXPECT_EQ(got.what, c.parts.what) << c.what;
    EXPECT_EQ(got.why, c.parts.why) << c.what;
    EXPECT_EQ(got.todo, c.parts.todo) << c.what;
  }
  // A line of another form is all what failed.
  EXPECT_EQ(notice_parts("odd (unclosed").what, "odd (unclosed");
}

TEST(NoticeParts, EveryNoticeOfTheSoundPathSplitsBack) {
  // Its todos are of the form the row's short form and the closing line
  // rely on: split back, each gives its what, why and todo.
  namespace sp = sound_path;
  for (std::string_view todo :
       {sp::kTryAnyTodo, sp::kTryServerTodo, sp::kTrySdlTodo, sp::kTrySpeakerTodo,
        sp::kComesBackTodo, sp::kSpeakerGoneTodo, sp::kPageLostTodo}) {
    for (const std::string& line :
         {sp::no_device_notice("a (b). c", todo), sp::lost_notice("x: y (z)", todo)}) {
      const NoticeParts p = notice_parts(line);
      EXPECT_EQ(p.todo, todo) << line;
      EXPECT_TRUE(p.what == sp::kNoDeviceWhat || p.what == sp::kLostWhat) << line;
    }
  }
  // The mixer's and the held stream's notices, of the same form.
  const struct {
    std::string line;
    std::string_view what;
    std::string why;
  } others[] = {
      {sp::muted_notice(), sp::kMutedLead, ""},
      {sp::quiet_notice(-42.5), sp::kQuietLead, "-42.5 dB"},
      {sp::held_notice(sp::kHeldSuspended), sp::kHeldLead, std::string(sp::kHeldSuspended)},
  };
  for (const auto& o : others) {
    const NoticeParts p = notice_parts(o.line);
    EXPECT_EQ(p.what, o.what) << o.line;
    EXPECT_EQ(p.why, o.why) << o.line;
    EXPECT_FALSE(p.todo.empty()) << o.line;
  }
}

}  // namespace
}  // namespace zb
