// For the unit tests that play sounds and music on the tone engine in
// virtual time: the entries the speaker driver took, read back from the
// trace's take lines; the divisors and driver ticks to expect of them; a
// search of generator states for wanted draws; and a traced run at the
// start settings.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb::test {

// One entry as the driver took it. Nearly every expectation is a tone, so
// the kind comes last: {ticks, divisor} is a tone.
struct Entry {
  int ticks = 0;
  int divisor = 0;
  bool tone = true;  // false: a gap
  bool operator==(const Entry&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << "{" << (e.tone ? "tone, " : "gap, ") << e.ticks << " ticks, divisor " << e.divisor
            << "}";
}

// A take line: "<now> take tone|gap <ticks> <divisor>".
struct Take {
  std::uint64_t now = 0;
  Entry entry;
};

// Every take line of a trace, in order. A take line that does not read as
// one is a failure, not a line to skip.
inline std::vector<Take> takes_of(const std::string& trace) {
  std::vector<Take> out;
  std::istringstream lines(trace);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    Take t;
    std::string verb, kind;
    if (!(words >> t.now >> verb) || verb != "take") continue;
    words >> kind >> t.entry.ticks >> t.entry.divisor;
    EXPECT_TRUE(words && (kind == "tone" || kind == "gap")) << "malformed take line: " << line;
    t.entry.tone = kind == "tone";
    out.push_back(t);
  }
  return out;
}

inline std::vector<Entry> entries_of(const std::string& trace) {
  std::vector<Entry> out;
  for (const Take& t : takes_of(trace)) out.push_back(t.entry);
  return out;
}

// The pitch divisor of a requested frequency: the timer clock of 1193180 Hz
// over it; a frequency of 0 is silence, divisor 18.
inline int divisor_of(int hz) { return hz == 0 ? 18 : 1193180 / hz; }

// Each tone unit is 1.5 driver ticks, the odd half tick dropped.
inline int ticks_of_units(int units) { return units + units / 2; }

// A `tone` duration in clock ticks: 22 tone units a clock tick, halves to
// even.
inline int ticks_of_duration(float clock_ticks) {
  return ticks_of_units(static_cast<int>(std::nearbyint(static_cast<double>(clock_ticks) * 22.0)));
}

// Expectations in the interpreter's own terms: hertz and tone units.
inline Entry note(int hz, int units) { return {ticks_of_units(units), divisor_of(hz)}; }
inline Entry gap(int units) { return {ticks_of_units(units), divisor_of(0), false}; }
inline Entry rest(int units) { return {ticks_of_units(units), divisor_of(0)}; }

inline constexpr std::uint32_t kStates = 1u << 24;  // the generator's period

// The draws from one generator state, the way a sound sees them.
class Draws {
 public:
  explicit Draws(std::uint32_t state) { random_.set_state(state); }
  double next() { return static_cast<double>(random_.random_unit()); }
  // The usual form of a drawn parameter: round_to_int(draw * span + low).
  int next_int(int span, int low) { return round_to_int(next() * span + low); }
  std::uint32_t state() const { return random_.state(); }

 private:
  Random random_;
};

// The first state, from `from` on, at which `wanted` accepts the draws.
inline std::uint32_t find_state(const std::function<bool(Draws&)>& wanted, std::uint32_t from = 0) {
  for (std::uint32_t s = from; s < kStates; ++s) {
    Draws d(s);
    if (wanted(d)) return s;
  }
  ADD_FAILURE() << "no generator state gives the wanted draws";
  return 0;
}

// Far more driver ticks than any case here plays.
inline constexpr std::uint64_t kRunawayTicks = 1'000'000;

// Tone output and music interpreter at their start settings, the driver's
// work traced in memory.
struct ToneRun {
  StringTrace trace;
  ToneEngine engine{nullptr, &trace};
  Variables vars;
  MusicPlayer music{engine, vars};

  ToneRun() {
    engine.reserve_queue();
    music.init_music_state();
    // A runaway wait ends as a program end instead of hanging the test.
    engine.set_tick_limit(kRunawayTicks);
  }
  // The engine points at this run's own trace.
  ToneRun(const ToneRun&) = delete;
  ToneRun& operator=(const ToneRun&) = delete;

  // Lets the driver play out what is queued; every entry it took so far.
  std::vector<Entry> drained() {
    engine.drain();
    return entries_of(trace.text());
  }
};

}  // namespace zb::test
