// The music interpreter, run on the real tone engine in virtual time: what
// the speaker driver takes (the trace's take lines), when play_music
// returns, and which run-time error a text raises.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "console/errors.h"
#include "console/numbers/variables.h"
#include "console/trace.h"
#include "support/driver_trace.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {
namespace {

using test::Entry;
using test::gap;
using test::note;
using test::rest;
using test::Take;
using test::takes_of;

// One program's worth of tone output and interpreter, at its start state.
struct Player : test::ToneRun {
  // The run-time error's code, or 0.
  int play(const Text& text) {
    try {
      music.play_music(text);
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.why, ProgramEnd::Why::Error);
      return end.code;
    }
    return 0;
  }
};

Text ref(int type_code, std::uint16_t id) {
  Text r;
  r += static_cast<char>(type_code);
  r += static_cast<char>(id & 0xFF);
  r += static_cast<char>(id >> 8);
  return r;
}

// Octave 4 at tempo 120, length 4, normal: 175 units sounding, 25 silent.
std::vector<Entry> quarter(int hz) { return {note(hz, 175), gap(25)}; }

struct Case {
  Text text;
  std::vector<Entry> entries;
  int error = 0;
};

void run_cases(const std::vector<Case>& cases, const std::function<void(Player&)>& setup = {}) {
  for (const Case& c : cases) {
    SCOPED_TRACE("text: \"" + c.text + "\"");
    Player p;
    if (setup) setup(p);
    EXPECT_EQ(p.play(c.text), c.error);
    if (c.error == 0) {
      EXPECT_EQ(p.drained(), c.entries);
    }
  }
}

std::vector<Entry> concat_entries(std::initializer_list<std::vector<Entry>> parts) {
  std::vector<Entry> out;
  for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(Music, ReadingRules) {
  run_cases({
      {"O 3C", quarter(523)},
      {"O3C", quarter(523)},
      {"ml c", {note(1047, 200)}},
      {"MLC", {note(1047, 200)}},
      // An eighth with a dot: 150 units, 131 sounding and 18 silent.
      {"C # 8 .", {note(1109, 131), gap(18)}},
      {"C#8.", {note(1109, 131), gap(18)}},
      {"\tc\t#\t8\t.\t", {note(1109, 131), gap(18)}},
      {"t 1 2 0 l 8 c", {note(1047, 87), gap(12)}},
      {"   ", {}},
      {"", {}},
      {"C8;D", concat_entries({{note(1047, 87), gap(12)}, quarter(1175)})},
      {"C;D", concat_entries({quarter(1047), quarter(1175)})},
  });
}

TEST(Music, LengthsTemposAndDots) {
  run_cases({
      {"C0", quarter(1047)},
      {"L64C", {note(1047, 10), gap(1)}},
      {"L3C", {note(1047, 232), gap(33)}},  // any length: 266 units
      {"T32C", {note(1047, 656), gap(93)}},
      {"T32L1MLC", {note(1047, 3000)}},  // the longest plain note
      {"T255C", {note(1047, 82), gap(11)}},
      {"T255L64C", {note(1047, 4)}},  // 5 units: no gap
      {"T00120", {}},
      {"T+120C", quarter(1047)},
      {"T++120C", quarter(1047)},
      {"T--120C", quarter(1047)},
      {"C.", {note(1047, 262), gap(37)}},
      {"C..", {note(1047, 306), gap(43)}},
      {"C...", {note(1047, 328), gap(46)}},
      {"C. . .", {note(1047, 328), gap(46)}},
      // 5 units with dots adding 2, 1 and then nothing.
      {"T255L64MLC........", {note(1047, 8)}},
      {"P8.", {rest(150)}},
      {"P8", {rest(100)}},
      {"MSP4", {rest(200)}},  // a rest ignores the articulation
      {"P0", {}},
      {"P0.", {}},
      {"N0", {rest(200)}},
      {"N0;8", {rest(100)}},
      {"N0.", {rest(300)}},
  });
}

TEST(Music, Articulations) {
  run_cases({
      {"C", {note(1047, 175), gap(25)}},
      {"MNC", {note(1047, 175), gap(25)}},
      {"MSC", {note(1047, 150), gap(50)}},
      {"MLC", {note(1047, 200)}},
      {"T255L64C", {note(1047, 4)}},
      {"T255L64MSC", {note(1047, 3), gap(1)}},
      {"T255L64MLC", {note(1047, 5)}},
  });
}

TEST(Music, Pitches) {
  // Octave 0, C to B, at length 64 (12 units: 10 sounding, 1 silent).
  const int row0[] = {65, 69, 73, 78, 82, 87, 93, 98, 104, 110, 117, 123};
  std::vector<Entry> scale0;
  for (int hz : row0) {
    scale0.push_back(note(hz, 10));
    scale0.push_back(gap(1));
  }
  run_cases({
      {"O0L64 C C# D D# E F F# G G# A A# B", scale0},
      {"O2A", quarter(440)},
      {"O2C", quarter(262)},
      {"A", quarter(1760)},
      {"C", quarter(1047)},
      {"O6B", quarter(7902)},
      {"N34", quarter(440)},
      {"N1", quarter(65)},
      {"N84", quarter(7902)},
      {"N 20;8", {note(196, 87), gap(12)}},
      {"A-", quarter(1661)},
      {"G#", quarter(1661)},
      {"C#", quarter(1109)},
      {"C+", quarter(1109)},
      {"D-", quarter(1109)},
      {"E-", quarter(1245)},
      {"B-", quarter(1865)},
      {"O6>C", quarter(4186)},
      {"O0<C", quarter(65)},
      {"O1<<C>C", concat_entries({quarter(65), quarter(131)})},
      {"O5>>>C<C", concat_entries({quarter(4186), quarter(2093)})},
  });
}

TEST(Music, ErrorsOfTheNotation) {
  const int E5 = kIllegalFunctionCall;
  run_cases({
      // Command characters that are no command.
      {"1", {}, E5},
      {".", {}, E5},
      {",", {}, E5},
      {";", {}, E5},
      {"#", {}, E5},
      {"+", {}, E5},
      {"-", {}, E5},
      {"!", {}, E5},
      {"CH", {}, E5},
      {"\n", {}, E5},
      // Bytes above 127 are refused, whatever their low seven bits say.
      {"\xC3", {}, E5},
      {"C\xA3", {}, E5},
      {"M\xCC", {}, E5},
      // Missing numbers.
      {"O", {}, E5},
      {"L", {}, E5},
      {"T", {}, E5},
      {"P", {}, E5},
      {"N", {}, E5},
      {"OC", {}, E5},
      {"T C", {}, E5},
      // Out of range.
      {"T31", {}, E5},
      {"T256", {}, E5},
      {"T300", {}, E5},
      {"T-200", {}, E5},
      {"T-C", {}, E5},
      {"L0", {}, E5},
      {"L65", {}, E5},
      {"L-4", {}, E5},
      {"O7", {}, E5},
      {"O-1", {}, E5},
      {"P65", {}, E5},
      {"P-1", {}, E5},
      {"N85", {}, E5},
      {"N-1", {}, E5},
      {"C65", {}, E5},
      {"N1;65", {}, E5},
      {"O,", {}, E5},  // octave 0, then "," as a command
      // Letters that leave their octave.
      {"B#", {}, E5},
      {"B+", {}, E5},
      {"C-", {}, E5},
      {"E#", {}, E5},
      {"E+", {}, E5},
      {"F-", {}, E5},
      // M with no mode letter.
      {"M", {}, E5},
      {"M ", {}, E5},
      {"MX", {}, E5},
      {"M1", {}, E5},
      // Five digits end the text.
      {"T00120C", {}, E5},
      {"T00120;", {}, E5},
      {"C00008D", {}, E5},
      // A sign at the end.
      {"T+", {}, E5},
      {"T-", {}, E5},
      {"T- ", {}, E5},
      {"T+-", {}, E5},
  });
}

TEST(Music, FiveDigitNumbersAndSignsThatEndWell) {
  run_cases({
      {"T00120 ", {}},
      {"C00008", {note(1047, 87), gap(12)}},
      {"T0120C", quarter(1047)},
      {"T120;C", quarter(1047)},
  });
}

// Variables with fixed roles, made before each case.
struct Refs {
  std::uint16_t scale = 0;        // "CDEFGAB"
  std::uint16_t note_c = 0;       // "C"
  std::uint16_t empty = 0;        // ""
  std::uint16_t tempo_cmd = 0;    // "T"
  std::uint16_t int200 = 0;       // integer 200
  std::uint16_t int_neg2 = 0;     // integer -2
  std::uint16_t single_1195 = 0;  // 119.5
  std::uint16_t single_1205 = 0;  // 120.5
  std::uint16_t double_25 = 0;    // 2.5
  std::uint16_t double_big = 0;   // 1e9
};

Refs make_refs(Variables& v) {
  Refs r;
  r.scale = v.add_text("CDEFGAB");
  r.note_c = v.add_text("C");
  r.empty = v.add_text("");
  r.tempo_cmd = v.add_text("T");
  r.int200 = v.add_number(kTypeInteger, 200);
  r.int_neg2 = v.add_number(kTypeInteger, -2);
  r.single_1195 = v.add_number(kTypeSingle, 119.5);
  r.single_1205 = v.add_number(kTypeSingle, 120.5);
  r.double_25 = v.add_number(kTypeDouble, 2.5);
  r.double_big = v.add_number(kTypeDouble, 1e9);
  return r;
}

TEST(Music, ReferencesAfterXAndEquals) {
  const int E5 = kIllegalFunctionCall;
  const int E13 = kTypeMismatch;
  // The ids come out the same in every Player: the variables are made in
  // the same order.
  Variables probe;
  const Refs r = make_refs(probe);
  const std::uint16_t nowhere = 0x7777;

  std::vector<Entry> scale;
  for (int hz : {1047, 1175, 1319, 1397, 1568, 1760, 1976}) {
    scale.push_back(note(hz, 175));
    scale.push_back(gap(25));
  }
  const std::vector<Case> cases = {
      {"X" + text_reference(r.scale), scale},
      {"X" + text_reference(r.note_c) + "D", concat_entries({quarter(1047), quarter(1175)})},
      {"X" + text_reference(r.empty), {}},
      {"X" + text_reference(r.empty) + "X" + text_reference(r.empty) + "C", quarter(1047)},
      // A command ends with its own text: "8" behind the sub-text is no length,
      // and "T" at the end of a sub-text has no number.
      {"X" + text_reference(r.note_c) + "8", {}, E5},
      {"X" + text_reference(r.tempo_cmd) + "120", {}, E5},
      // Malformed references after X.
      {"X", {}, E5},
      {"X\x03", {}, E5},
      {Text("X\x03\x00", 3), {}, E5},
      {"X " + text_reference(r.scale), {}, E5},
      {"X" + ref(9, r.scale), {}, E5},
      {"X" + ref(255, r.scale), {}, E5},
      {"X" + ref(kTypeInteger, r.int200), {}, E13},
      {"X" + ref(kTypeDouble, r.scale), {}, E13},
      {"X" + ref(0, r.scale), {}, E13},
      {"X" + ref(kTypeText, r.int200), {}, E13},  // names a number, not a text
      {"X" + ref(kTypeText, nowhere), {}, E5},
      {"X" + ref(kTypeText, 0), {}, E5},
      // Numbers after "=": the value rounded, halves to even.
      {"T=" + ref(kTypeInteger, r.int200) + "C", {note(1047, 105), gap(15)}},
      {"T=" + ref(kTypeSingle, r.single_1195) + "C", quarter(1047)},
      {"T=" + ref(kTypeSingle, r.single_1205) + "C", quarter(1047)},
      {"O=" + ref(kTypeDouble, r.double_25) + "A", quarter(440)},
      {"O-=" + ref(kTypeInteger, r.int_neg2) + "A", quarter(440)},
      {"O=" + ref(kTypeInteger, r.int_neg2), {}, E5},
      {"T=" + ref(kTypeDouble, r.double_big), {}, E5},
      {"N=" + ref(kTypeInteger, r.int_neg2), {}, E5},
      {"T=" + text_reference(r.scale), {}, E13},
      {"T=" + ref(kTypeText, nowhere), {}, E13},
      {"T=" + ref(kTypeInteger, r.scale), {}, E13},  // a text under a number code
      {"T=" + ref(kTypeSingle, r.int200), {}, E13},  // the wrong number type
      {"T=" + ref(kTypeInteger, nowhere), {}, E5},
      {"T=" + ref(9, r.int200), {}, E5},
      {"T=" + ref(0, r.int200), {}, E5},
      {"T=" + ref(1, r.int200), {}, E5},
      {"T=" + ref(5, r.int200), {}, E5},
      {"T=" + ref(6, r.int200), {}, E5},
      {"T=" + ref(7, r.int200), {}, E5},
      {"T=", {}, E5},
      {Text("T=\x02\xff", 4), {}, E5},
      {"T= " + ref(kTypeInteger, r.int200), {}, E5},
  };
  run_cases(cases, [](Player& p) { make_refs(p.vars); });
}

// The bytes of a reference are data: a blank, a tab or a small letter among
// them is neither skipped nor upper-cased.
TEST(Music, ReferenceBytesAreReadRaw) {
  for (std::uint8_t low : {std::uint8_t{' '}, std::uint8_t{'\t'}, std::uint8_t{'a'}}) {
    SCOPED_TRACE(static_cast<int>(low));
    Player p;
    // Every other id near it, the upper-cased one included, plays E.
    std::uint16_t target = 0;
    for (int k = 0; k < 256; ++k) {
      const std::uint16_t id = p.vars.add_text("E");
      if ((id & 0xFF) == low) target = id;
    }
    p.vars.text(target) = "D";
    EXPECT_EQ(p.play("X" + text_reference(target)), 0);
    EXPECT_EQ(p.drained(), quarter(1175));
  }
}

// t[0] is called by the main text; t[k] calls t[k + 1].
struct Chain {
  Player p;
  std::vector<std::uint16_t> ids;

  explicit Chain(std::vector<Text> bodies) {
    for (std::size_t k = 0; k < bodies.size(); ++k) ids.push_back(p.vars.add_text());
    for (std::size_t k = 0; k < bodies.size(); ++k) {
      Text body = bodies[k];
      if (k + 1 < bodies.size()) body = "C" + body + "X" + text_reference(ids[k + 1]) + "D";
      p.vars.text(ids[k]) = body;
    }
  }
  Text call() const { return "X" + text_reference(ids[0]); }
};

TEST(Music, NestedSubTexts) {
  // Main text and five nested sub-texts play; each level plays C on the way
  // down and D on the way back.
  {
    Chain c({"", "", "", "", "E"});
    ASSERT_EQ(c.p.play(c.call()), 0);
    std::vector<Entry> want;
    for (int k = 0; k < 4; ++k) want = concat_entries({want, quarter(1047)});
    want = concat_entries({want, quarter(1319)});
    for (int k = 0; k < 4; ++k) want = concat_entries({want, quarter(1175)});
    EXPECT_EQ(c.p.drained(), want);
  }
  // An X inside the fifth sub-text: "Out of memory", with what came before
  // still queued.
  {
    Chain c({"", "", "", "", "", "E"});
    EXPECT_EQ(c.p.play(c.call()), kOutOfMemory);
    EXPECT_EQ(c.p.engine.queue().entries(), 10);  // five Cs and their gaps
  }
  // Calls at the end of a text still hold their slot until the sub-text is
  // done.
  {
    Player p;
    std::vector<std::uint16_t> ids;
    for (int k = 0; k < 6; ++k) ids.push_back(p.vars.add_text());
    for (int k = 0; k < 5; ++k) p.vars.text(ids[k]) = "X" + text_reference(ids[k + 1]);
    p.vars.text(ids[5]) = "C";
    EXPECT_EQ(p.play("X" + text_reference(ids[0])), kOutOfMemory);
    p.vars.text(ids[4]) = "C";
    EXPECT_EQ(p.play("X" + text_reference(ids[0])), 0);
  }
}

TEST(Music, SubTextCallsInTurnNeverNest) {
  Player p;
  const std::uint16_t e = p.vars.add_text("E");
  const std::uint16_t level4 = p.vars.add_text();
  Text calls;
  for (int k = 0; k < 12; ++k) calls += "X" + text_reference(e);
  p.vars.text(level4) = calls;  // twelve calls from the fourth level
  std::uint16_t below = level4;
  for (int k = 0; k < 3; ++k) below = p.vars.add_text("X" + text_reference(below));
  Text main;
  for (int k = 0; k < 3; ++k) main += "X" + text_reference(below);
  ASSERT_EQ(p.play(main), 0);
  std::vector<Entry> want;
  for (int k = 0; k < 36; ++k) want = concat_entries({want, {note(1319, 175), gap(25)}});
  // Foreground: the call waited, so most of it has been taken already.
  EXPECT_EQ(p.drained(), want);
}

// More entries than the queue's 38: the call waits in the middle and no
// entry is lost or doubled, whether the queue fills at a note's tone entry
// or between its tone and its gap.
TEST(Music, FullQueueRetry) {
  const char* letters[] = {"C", "D", "E", "F", "G", "A", "B"};
  const int hz[] = {1047, 1175, 1319, 1397, 1568, 1760, 1976};
  for (const char* prefix : {"", "P64", "P64P64"}) {
    for (bool via_sub_text : {false, true}) {
      SCOPED_TRACE(std::string("prefix ") + prefix + (via_sub_text ? ", sub-text" : ""));
      Text text = prefix;
      text += "L32";
      std::vector<Entry> want;
      for (std::size_t k = 0; k < std::string(prefix).size() / 3; ++k) want.push_back(rest(12));
      for (int k = 0; k < 30; ++k) {
        text += letters[k % 7];
        want.push_back(note(hz[k % 7], 21));
        want.push_back(gap(3));
      }
      Player p;
      if (via_sub_text) text = "X" + text_reference(p.vars.add_text(text));
      ASSERT_EQ(p.play(text), 0);
      EXPECT_EQ(p.drained(), want);
    }
  }
}

TEST(Music, ForegroundReturnTiming) {
  struct Row {
    Text text;
    std::uint64_t returns_at;
  };
  const std::vector<Row> rows = {
      {"C", 0},  // one tone entry (and its gap): returns at once
      {"MLC", 0},
      {"P4", 0},
      // Legato, 300 ticks each: taken at 1, 301, 601; the call returns at the
      // last tick of D, the second-to-last tone entry.
      {"MLCDE", 600},
      // Normal: C 262 ticks from 1, its gap 37 from 263, D 262 from 300.
      {"CDE", 561},
      {"CD", 262},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Player p;
    ASSERT_EQ(p.play(r.text), 0);
    EXPECT_EQ(p.engine.now(), r.returns_at);
    EXPECT_FALSE(p.engine.tone_busy());
  }
  Player p;
  ASSERT_EQ(p.play("MLCDE"), 0);
  p.engine.drain();
  const std::vector<Take> takes = takes_of(p.trace.text());
  ASSERT_EQ(takes.size(), 3u);
  EXPECT_EQ(takes[0].now, 1u);
  EXPECT_EQ(takes[1].now, 301u);
  EXPECT_EQ(takes[2].now, 601u);
}

TEST(Music, EmptyTextStillWaits) {
  Player p;
  // Two tones of 220 units (330 driver ticks) pending: busy until the
  // first has one tick left.
  p.engine.tone(440, 10);
  p.engine.tone(440, 10);
  ASSERT_EQ(p.play(""), 0);
  EXPECT_EQ(p.engine.now(), 330u);
  EXPECT_EQ(p.drained(), (std::vector<Entry>{{330, 2711}, {330, 2711}}));

  Player bg;
  ASSERT_EQ(bg.play("MB"), 0);
  bg.engine.tone(440, 10);
  bg.engine.tone(440, 10);
  ASSERT_EQ(bg.play(""), 0);
  EXPECT_EQ(bg.engine.now(), 0u);
}

// The driver is started only for a text that queued something.
TEST(Music, NothingQueuedLeavesTheDriverIdle) {
  for (const Text& text : {Text(""), Text("O3L8T200MS"), Text("P0"), Text("X\x03\x00\x01", 4)}) {
    SCOPED_TRACE(text);
    Player p;
    p.vars.add_text("ML");
    ASSERT_EQ(p.play(text), 0);
    EXPECT_FALSE(p.engine.driver().active());
  }
  Player p;
  ASSERT_EQ(p.play("P1"), 0);
  EXPECT_TRUE(p.engine.driver().active());
}

TEST(Music, BackgroundReturnsOnceTheLastEntryIsQueued) {
  Player p;
  Text text = "MBL32";
  for (int k = 0; k < 25; ++k) text += "C";  // 50 entries
  ASSERT_EQ(p.play(text), 0);
  EXPECT_EQ(p.engine.playback_mode(), PlaybackMode::Background);
  EXPECT_TRUE(p.engine.queue().full());
  const std::vector<Take> takes = takes_of(p.trace.text());
  ASSERT_EQ(takes.size(), 50u - 38u);
  EXPECT_EQ(p.engine.now(), takes.back().now);
  EXPECT_EQ(p.drained().size(), 50u);

  // A short text in background mode returns without a step.
  Player q;
  ASSERT_EQ(q.play("MBCDEFG"), 0);
  EXPECT_EQ(q.engine.now(), 0u);
  EXPECT_EQ(q.engine.queue().entries(), 10);
  ASSERT_EQ(q.play("MFCDEFG"), 0);
  EXPECT_EQ(q.engine.playback_mode(), PlaybackMode::Foreground);
  EXPECT_GT(q.engine.now(), 0u);
}

TEST(Music, StateCarriesAcrossCalls) {
  Player p;
  ASSERT_EQ(p.play("T255L32MLC"), 0);
  ASSERT_EQ(p.play("D"), 0);
  // 96000 / (255 x 32) = 11 units, all sounding.
  EXPECT_EQ(p.drained(), (std::vector<Entry>{note(1047, 11), note(1175, 11)}));
}

TEST(Music, SettingsAfterEachText) {
  struct Row {
    Text text;
    int error;
    int tempo, length, octave;
    Articulation articulation;
  };
  const Articulation N = Articulation::Normal;
  const std::vector<Row> rows = {
      {"", 0, 120, 4, 4, N},
      {"O 3", 0, 120, 4, 3, N},
      {"T00120", 0, 120, 4, 4, N},
      {"T32", 0, 32, 4, 4, N},
      {"T255", 0, 255, 4, 4, N},
      {"L1L64", 0, 120, 64, 4, N},
      {"O0<<", 0, 120, 4, 0, N},
      {"O6>>", 0, 120, 4, 6, N},
      {"<", 0, 120, 4, 3, N},
      {"ms", 0, 120, 4, 4, Articulation::Staccato},
      {"MLMN", 0, 120, 4, 4, N},
      {"ML", 0, 120, 4, 4, Articulation::Legato},
      // A failing command leaves what the commands before it set.
      {"T200L8MLO9", kIllegalFunctionCall, 200, 8, 4, Articulation::Legato},
      {"O,", kIllegalFunctionCall, 120, 4, 0, N},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    Player p;
    EXPECT_EQ(p.play(r.text), r.error);
    EXPECT_EQ(p.music.state().tempo, r.tempo);
    EXPECT_EQ(p.music.state().default_length, r.length);
    EXPECT_EQ(p.music.state().octave, r.octave);
    EXPECT_EQ(p.music.state().articulation, r.articulation);
  }
}

TEST(Music, InitRestoresTheStartSettings) {
  Player p;
  ASSERT_EQ(p.play("T33L7O1MSMB"), 0);
  p.music.init_music_state();
  EXPECT_EQ(p.music.state().tempo, 120);
  EXPECT_EQ(p.music.state().default_length, 4);
  EXPECT_EQ(p.music.state().octave, 4);
  EXPECT_EQ(p.music.state().articulation, Articulation::Normal);
  EXPECT_EQ(p.engine.playback_mode(), PlaybackMode::Foreground);
}

// The report names the call of play_music, not a line in the interpreter.
TEST(Music, ErrorsNameTheCaller) {
  Player p;
  const std::source_location here = std::source_location::current();
  try {
    p.music.play_music("B#", here);
    FAIL() << "no error";
  } catch (const ProgramEnd& end) {
    EXPECT_EQ(end.code, kIllegalFunctionCall);
    EXPECT_EQ(end.site.line, call_site_of(here).line);
    EXPECT_EQ(end.site.file, call_site_of(here).file);
  }
}

}  // namespace
}  // namespace zb
