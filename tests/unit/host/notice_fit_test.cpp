// The notice made to fit its row: whole when it fits, then without the part
// after the comma, then the reason alone, cut only when nothing else is left.
#include <gtest/gtest.h>

#include "host/notice_fit.h"

namespace zb {
namespace {

const std::string kLost =
    "The sound device was lost, so the run goes on without sound (Connection terminated).";

struct Case {
  const char* what;
  std::string line;
  int columns;
  std::string shown;
};

TEST(FitNotice, Table) {
  const Case cases[] = {
      {"fits whole", kLost, 84, kLost},
      {"without what follows the comma", kLost, 83,
       "The sound device was lost (Connection terminated)."},
      {"short form exactly", kLost, 50, "The sound device was lost (Connection terminated)."},
      {"the reason after a word", kLost, 49, "No sound: Connection terminated"},
      {"the reason cut last", kLost, 20, "No sound: Connect..."},
      {"a very narrow row", kLost, 8, "Connecti"},
      {"no reason to keep", "Sound is back.", 10, "Sound i..."},
      {"tiny", "Sound is back.", 2, "So"},
      {"nothing", "Sound is back.", 0, ""},
      // clang-format off
      {"controls shown as blanks", "a\tb\x1b" "c", 10, "a b c"},
      // clang-format on
      {"characters, not bytes", "No sound device, so (\xc3\xa9t\xc3\xa9).", 22,
       "No sound device (\xc3\xa9t\xc3\xa9)."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(fit_notice(c.line, c.columns), c.shown) << c.what;
  }
}

}  // namespace
}  // namespace zb
