// The device fallback driven by hand, as a sink drives it: events in (the
// device lost, a notice owed, a tone about to sound, the device back), and
// out the notices said, the bell and where the silent timeline stands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/audio/device_fallback.h"
#include "host/audio/sound_path.h"

namespace zb {
namespace {

constexpr std::int64_t kMs = 1'000'000;
const std::string kBack(sound_path::kBackNotice);

struct Event {
  enum Kind { Lost, Owe, ToneStarts, Tone, Found } kind;
  std::string line = {};         // Lost, Owe
  bool idle = false;             // Lost: no tone sounds at the loss
  std::int64_t heard_until = 0;  // Lost: where the ear was left (0: now)
  std::int64_t timeline = -1;    // Found: where the silent timeline must stand (-1: not looked at)
};

struct Case {
  const char* what;
  std::vector<Event> events;
  std::vector<std::string> notices;
};

constexpr std::int64_t kNow = 5000 * kMs;  // the loss, on the monotonic clock

TEST(DeviceFallback, Table) {
  const Case cases[] = {
      {"lost while a tone sounds: said at once, and the return",
       {{Event::Lost, "lost"}, {Event::Found, "", false, 0, kNow}},
       {"lost", kBack}},
      {"lost while idle: said when the next tone is about to sound",
       {{Event::Lost, "lost", true}, {Event::ToneStarts}, {Event::ToneStarts}, {Event::Found}},
       {"lost", kBack}},
      {"lost while idle and back before any tone: neither said",
       {{Event::Lost, "lost", true}, {Event::Found}},
       {}},
      {"no device from the start: the owed line said at the first tone",
       {{Event::Lost, "", true},
        {Event::Owe, "none"},
        {Event::Tone},
        {Event::Tone},
        {Event::Found}},
       {"none", kBack}},
      {"lost at the end (no line): nothing said, nor the return",
       {{Event::Lost, ""}, {Event::Found}},
       {}},
      {"the timeline taken over from where the ear was left",
       {{Event::Lost, "lost", false, kNow - 800 * kMs},
        {Event::Found, "", false, 0, kNow - 800 * kMs}},
       {"lost", kBack}},
      {"each loss said once, each return once; nothing owed while the device plays",
       {{Event::Lost, "one"},
        {Event::Found},
        {Event::Owe, "not said"},
        {Event::Lost, "two"},
        {Event::Found}},
       {"one", kBack, "two", kBack}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> said;
    DeviceFallback fallback([&said](const std::string& l) { said.push_back(l); });
    EXPECT_FALSE(fallback.active());
    for (const Event& e : c.events) {
      switch (e.kind) {
        case Event::Lost:
          fallback.lost(kNow, e.heard_until, e.idle, e.line);
          ASSERT_TRUE(fallback.active());
          EXPECT_TRUE(fallback.silent().bell()) << "each sound rings the bell while silent";
          break;
        case Event::Owe: fallback.owe_notice(e.line); break;
        case Event::ToneStarts: fallback.silent().sound_starts(); break;
        case Event::Tone: fallback.silent().speaker_tick(1193); break;
        case Event::Found: {
          const std::int64_t at = fallback.found();
          EXPECT_FALSE(fallback.active());
          if (e.timeline >= 0) {
            EXPECT_EQ(at, e.timeline);
          }
          break;
        }
      }
    }
    EXPECT_EQ(said, c.notices);
  }
}

}  // namespace
}  // namespace zb
