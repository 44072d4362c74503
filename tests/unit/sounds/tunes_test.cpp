// The scale sound and the tune sounds on the real interpreter and tone
// engine in virtual time: the entries the speaker driver takes, the one draw
// of a tune sound, and the settings one music sound leaves to the next.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "console/trace.h"
#include "sounds/sound_table.h"
#include "support/driver_trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {
namespace {

using test::Draws;
using test::Entry;
using test::gap;
using test::note;
using test::rest;

// Hertz of C..B by octave, as the interpreter's pitch rule gives them.
constexpr int kC[7] = {65, 131, 262, 523, 1047, 2093, 4186};
constexpr int kD[7] = {73, 147, 294, 587, 1175, 2350, 4699};
constexpr int kScale[7][7] = {
    {65, 73, 82, 87, 98, 110, 123},
    {131, 147, 165, 175, 196, 220, 247},
    {262, 294, 330, 349, 392, 440, 494},
    {523, 587, 659, 699, 784, 880, 988},
    {1047, 1175, 1319, 1397, 1568, 1760, 1976},
};

// A generator state whose next draw gives this tune octave.
std::uint32_t state_for_octave(int octave) {
  return test::find_state([octave](Draws& d) { return d.next_int(5, 1) == octave; });
}

// One run's music sounds, from the start settings. The context is built by
// hand so the test needs only the music sounds of the sound table.
struct MusicRun : test::ToneRun {
  Random random;
  SoundContext ctx{random, engine, music, vars, vars.add_text(), vars.add_text()};

  // Plays a sound to its end and returns what the driver took for it.
  std::vector<Entry> play(SoundRoutine sound, int octave = 3) {
    random.set_state(state_for_octave(octave));
    trace.clear();
    sound(ctx);
    return drained();
  }
};

std::vector<Entry> scale_in_octaves_0_to_2(int sounding_units, int gap_units) {
  std::vector<Entry> out;
  for (int o = 0; o <= 2; ++o) {
    for (int hz : kScale[o]) {
      out.push_back(note(hz, sounding_units));
      if (gap_units > 0) out.push_back(gap(gap_units));
    }
  }
  return out;
}

TEST(Tunes, ScaleTakesTempoAndArticulationFromTheLastTune) {
  {
    // First in a run: tempo 120, normal, length 64 gives 12 units.
    MusicRun run;
    EXPECT_EQ(run.play(sound_13), scale_in_octaves_0_to_2(10, 1));
    EXPECT_EQ(run.vars.text(run.ctx.scale_text), "CDEFGAB");
    EXPECT_EQ(run.music.state().default_length, 64);
  }
  {
    // After sound 24: legato at tempo 255, 5 units and no gaps.
    MusicRun run;
    run.play(sound_24);
    EXPECT_EQ(run.play(sound_13), scale_in_octaves_0_to_2(5, 0));
  }
}

TEST(Tunes, Sound29TakesTheArticulationFromTheLastTune) {
  auto expected = [](int octave, int units) {
    std::vector<Entry> out;
    for (int o : {octave, 3, 2}) {
      for (int hz : kScale[o]) out.push_back(note(hz, units));
    }
    return out;
  };
  {
    // Normal at tempo 255 and length 64: 4 of 5 units sound, no gap.
    MusicRun run;
    EXPECT_EQ(run.play(sound_29, 4), expected(4, 4));
  }
  {
    MusicRun run;
    run.play(sound_28);
    EXPECT_EQ(run.play(sound_29, 1), expected(1, 5));
  }
}

TEST(Tunes, Sound30FirstNoteKeepsTheArticulationItFinds) {
  // C# dotted at tempo 120, length 16: 75 units.
  MusicRun fresh;
  const std::vector<Entry> first = fresh.play(sound_30, 4);
  ASSERT_GE(first.size(), 3u);
  EXPECT_EQ(first[0], note(1109, 65));
  EXPECT_EQ(first[1], gap(9));
  EXPECT_EQ(first[2], rest(50));  // the sixteenth rest

  MusicRun after;
  after.play(sound_23);
  const std::vector<Entry> legato = after.play(sound_30, 4);
  ASSERT_GE(legato.size(), 2u);
  EXPECT_EQ(legato[0], note(1109, 75));
  EXPECT_EQ(legato[1], rest(50));
}

TEST(Tunes, Sound31OctavesStopAtTheEnds) {
  struct Row {
    int tune_octave;
    std::vector<int> pair_octaves;
  };
  const std::vector<Row> rows = {
      {6, {6, 5, 6, 4, 6, 4, 5}},
      {1, {1, 0, 2, 0, 2, 0, 1}},
      {3, {3, 2, 4, 2, 4, 2, 3}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tune_octave);
    std::vector<Entry> want;
    for (int o : r.pair_octaves) {
      want.push_back(note(kC[o], 11));  // tempo 255, length 32, legato
      want.push_back(note(kD[o], 11));
    }
    MusicRun run;
    EXPECT_EQ(run.play(sound_31, r.tune_octave), want);
  }
}

TEST(Tunes, Sound32InOctave6) {
  MusicRun run;
  const std::vector<Entry> got = run.play(sound_32, 6);
  ASSERT_EQ(got.size(), 53u);  // 52 notes and a rest, legato
  // Tempo 200, length 64: 7 units.
  const int rise[] = {4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};
  for (int k = 0; k < 11; ++k) EXPECT_EQ(got[k], note(rise[k], 7)) << k;
  // ">" at octave 6 stays there: C to F of octave 6 again.
  const int after_up[] = {4186, 4435, 4699, 4978, 5274, 5588};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(got[11 + k], note(after_up[k], 7)) << k;
  EXPECT_EQ(got[17], rest(90));       // P8.: 60 + 30 units
  EXPECT_EQ(got[18], note(2218, 7));  // "<": C# of octave 5
  EXPECT_EQ(got.back(), note(2218, 7));
  EXPECT_EQ(run.music.state().octave, 5);
}

TEST(Tunes, EachTunePlaysItsTextInTheDrawnOctave) {
  struct Row {
    SoundRoutine sound;
    const char* tune;
    int notes;
    int rests;
  };
  const char* k24 = "T255L64MLBCADGEFEGDACBCADGEFEGDACB";
  const std::vector<Row> rows = {
      {sound_23, "T255L32mlDGD<G>DGDDGDGBAGF#EE", 17, 0},
      {sound_24, k24, 25, 0},
      {sound_25, k24, 25, 0},
      {sound_26, k24, 25, 0},
      {sound_27, k24, 25, 0},
      {sound_28, "T240L64MLEGEGEGCFCFCFGEGEGE", 18, 0},
      {sound_29, "T255L64CDEFGABO3CDEFGABO2CDEFGAB", 21, 0},
      {sound_30, "T120L16C#.P16T255L64mlC#DD#EFF#GG#AA#BO5CC#DD#EF", 18, 1},
      {sound_31, "T255L32mlCD<CD>>CD<<CD>>CD<<CD>CD", 14, 0},
      {sound_32,
       "T200L64MLC#DD#EFF#GG#AA#B>CC#DD#EFP8.<C#DD#EFF#GG#AA#B>CC#DD#EFFED#DC#C<BA#AG#GGF#FED#"
       "DC#",
       52, 1},
  };
  for (std::size_t k = 0; k < rows.size(); ++k) {
    SCOPED_TRACE("sound " + std::to_string(23 + k));
    const Row& r = rows[k];
    for (int octave : {1, 6}) {
      MusicRun run;
      const std::uint32_t before = state_for_octave(octave);
      const std::vector<Entry> got = run.play(r.sound, octave);
      EXPECT_EQ(run.vars.text(run.ctx.tune_text), r.tune);
      int notes = 0;
      int rests = 0;
      for (const Entry& e : got) {
        if (e.tone) (e.divisor == 18 ? rests : notes)++;
      }
      EXPECT_EQ(notes, r.notes);
      EXPECT_EQ(rests, r.rests);

      // Exactly one draw.
      Draws once(before);
      once.next();
      EXPECT_EQ(run.random.state(), once.state());
    }
  }
  // The first note sounds in the drawn octave (sound 23 starts with D).
  for (int octave = 1; octave <= 6; ++octave) {
    MusicRun run;
    const std::vector<Entry> got = run.play(sound_23, octave);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got[0], note(kD[octave], 11)) << octave;
  }
}

TEST(Tunes, ScaleDrawsNothing) {
  MusicRun run;
  run.random.set_state(12345);
  sound_13(run.ctx);
  EXPECT_EQ(run.random.state(), 12345u);
}

}  // namespace
}  // namespace zb
