// The length range of a sound, searched rather than written down: the
// routine runs with its draws pinned to a grid of values from 0 to just
// below 1 (the generator's two ends and the sixteenths between), one draw
// moved at a time while that makes the sound longer (or shorter), from
// three starting points. Every length a sound has is a count, a step, a
// bound or a duration drawn on its own, so the ends lie on that grid or
// between values the grid brackets; sound 33 shows why the inner values are
// tried as well: its shortest plays lie in the middle of its one count draw.
//
// The range is what the routine can do with any draws; the generator's own
// sequence may not reach every combination of them (a state giving twelve
// tones of nearly two ticks each need not exist).
//
// The music sounds keep tempo, length and articulation from the music sound
// before them, so they are measured after each music sound in turn as well
// as at the start settings. One music sound before is enough: each sets its
// own tempo and length, and every tune but 29 sets the articulation, which
// 29 hands on as it found it.
#include "reach.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <vector>

#include "console/errors.h"
#include "control/program.h"

namespace zb::render {

namespace {

constexpr std::uint32_t kStates = 1u << 24;
constexpr int kGridSteps = 16;
constexpr std::size_t kScriptDraws = 32;  // draws past these repeat the last
constexpr int kPasses = 3;
// Far longer than any sound; a routine that ran away would end here.
constexpr std::uint64_t kRunawayTicks = 10'000'000;

// The generator state whose draw is i / kGridSteps, the top one kept below 1.
std::uint32_t grid_state(int i) {
  const std::uint64_t s = std::uint64_t{kStates} * static_cast<unsigned>(i) / kGridSteps;
  return static_cast<std::uint32_t>(std::min<std::uint64_t>(s, kStates - 1));
}

struct Play {
  bool played = false;  // false: the routine ended with a run-time error
  std::uint64_t ticks = 0;
  std::size_t draws = 0;
};

// One play of `id` after `prelude` (a music sound, or 0 for none), with the
// draws of `id` taken from `script`.
Play play(SoundId id, SoundId prelude, const std::vector<std::uint32_t>& script) {
  ProgramParts parts(nullptr, nullptr);
  ToneEngine& engine = parts.engine;
  Play p;
  try {
    engine.reserve_queue();
    parts.music.init_music_state();
    engine.set_tick_limit(kRunawayTicks);
    if (prelude != 0) {
      play_sound(parts.sounds, prelude);
      engine.drain();
    }
    const std::uint64_t start = engine.now();
    parts.random.follow_script(script);
    play_sound(parts.sounds, id);
    engine.drain();
    p.played = true;
    p.ticks = engine.now() - start;
  } catch (const ProgramEnd&) {
    p.played = false;
  }
  p.draws = parts.random.script_draws();
  return p;
}

struct Search {
  SoundId id;
  SoundId prelude;
  bool refusals = false;

  // The longest (or shortest) play reached by moving one draw at a time.
  std::uint64_t extreme(bool longest) {
    std::uint64_t best = longest ? 0 : UINT64_MAX;
    for (int start : {0, kGridSteps / 2, kGridSteps}) {
      std::vector<std::uint32_t> script(kScriptDraws, grid_state(start));
      Play here = play(id, prelude, script);
      note(here);
      for (int pass = 0; pass < kPasses; ++pass) {
        bool moved = false;
        for (std::size_t at = 0; at < std::min(here.draws, kScriptDraws); ++at) {
          for (int g = 0; g <= kGridSteps; ++g) {
            const std::uint32_t kept = script[at];
            script[at] = grid_state(g);
            const Play p = play(id, prelude, script);
            note(p);
            if (better(p, here, longest)) {
              here = p;
              moved = true;
            } else {
              script[at] = kept;
            }
          }
        }
        if (!moved) break;
      }
      if (here.played) best = longest ? std::max(best, here.ticks) : std::min(best, here.ticks);
    }
    return best;
  }

  void note(const Play& p) { refusals = refusals || !p.played; }

  static bool better(const Play& p, const Play& than, bool longest) {
    if (!p.played) return false;
    if (!than.played) return true;
    return longest ? p.ticks > than.ticks : p.ticks < than.ticks;
  }
};

// Hundredths, or thousandths below a tenth of a second, so the shortest
// plays (a tick is 1.7 ms) do not read as nothing.
std::string seconds_text(std::uint64_t ticks) {
  if (ticks == 0) return "0";
  const double s = static_cast<double>(ticks) * kSecondsPerTick;
  char buf[32];
  std::snprintf(buf, sizeof buf, s < 0.1 ? "%.3f" : "%.2f", s);
  return buf;
}

}  // namespace

SoundReach sound_reach(SoundId id) {
  std::vector<SoundId> preludes = {0};
  if (plays_music(sound_row(id).family)) {
    for (SoundId p = 1; p <= kSoundCount; ++p) {
      if (plays_music(sound_row(p).family)) preludes.push_back(p);
    }
  }
  SoundReach r;
  r.shortest_ticks = UINT64_MAX;
  for (SoundId prelude : preludes) {
    Search s{id, prelude};
    r.longest_ticks = std::max(r.longest_ticks, s.extreme(true));
    r.shortest_ticks = std::min(r.shortest_ticks, s.extreme(false));
    r.refusals = r.refusals || s.refusals;
  }
  return r;
}

std::string reach_text(const SoundReach& r) {
  if (r.shortest_ticks == r.longest_ticks) return seconds_text(r.shortest_ticks) + " s";
  return seconds_text(r.shortest_ticks) + "-" + seconds_text(r.longest_ticks) + " s" +
         (r.refusals ? " (some draws end in a run-time error)" : "");
}

}  // namespace zb::render
