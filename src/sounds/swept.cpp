// The swept-tone sounds, 1..12 and 14..22: bursts of random pitch, sweeps,
// mirror sweeps, a step fall and an arpeggio, all plain `tone` calls inside
// integer loops.
//
// Every loop is "for v = a to b step s": a, b and s are fixed before the
// first pass, the bound is inclusive and every step here is positive, so a
// pass runs while v <= b. Frequencies and loop values are 16-bit integers
// that stay far inside that range, durations are 32-bit reals in clock
// ticks, and reals are reckoned in double and rounded once when stored.
#include <cstdint>

#include "sounds/catalogue.h"
#include "sounds/draws.h"

namespace zb {

namespace {

// random_unit * times / over, stored as a 32-bit duration.
float drawn_ticks(SoundContext& ctx, double times, double over = 1.0) {
  return static_cast<float>(draw(ctx) * times / over);
}

// An integer divided by a real constant, stored as a 32-bit duration.
float ratio(int value, double divisor) {
  return static_cast<float>(static_cast<double>(value) / divisor);
}

void play(SoundContext& ctx, int frequency_hz, float duration_ticks) {
  ctx.tone.tone(static_cast<std::int16_t>(frequency_hz), duration_ticks);
}

// for v = first to last step step: body(v).
template <class Body>
void counted(int first, int last, int step, Body&& body) {
  for (int v = first; v <= last; v += step) body(v);
}

// The 32-bit duration constants.
constexpr float kBurstTicks = 0.33f;   // sound 2
constexpr float kRiseTicks = 0.03f;    // sound 3
constexpr float kMirrorTicks = 0.15f;  // sound 15
constexpr float kTrioTicks = 0.05f;    // sounds 19..21

// --- bursts: 1, 2, 12, 16..18 ---------------------------------------------

// `tones` tones, each of pitch round_to_int(random_unit * span + low),
// drawn before its length.
template <class Length>
void burst(SoundContext& ctx, int tones, int span_hz, int low_hz, Length&& length) {
  counted(1, tones, 1, [&](int) {
    const int f = draw_int(ctx, span_hz, low_hz);
    play(ctx, f, length());
  });
}

// Sounds 16..18: 4..11 tones of pitch low..low + 70, lengths below 2 ticks.
void low_burst(SoundContext& ctx, int low_hz) {
  const int n = draw_int(ctx, 7, 4);
  burst(ctx, n, 70, low_hz, [&ctx] { return drawn_ticks(ctx, 2); });
}

// --- mirror sweeps: 11, 14, 15 --------------------------------------------

// Each step plays f and then mirror - f, both for length(f).
template <class Length>
void mirror_sweep(SoundContext& ctx, int first, int last, int step, int mirror_hz,
                  Length&& length) {
  counted(first, last, step, [&](int f) {
    const float d = length(f);
    play(ctx, f, d);
    play(ctx, mirror_hz - f, d);
  });
}

// --- sweeps: 3..9, 19..21 ------------------------------------------------

// Each step plays pitch(f) for length(pitch(f), f).
template <class Pitch, class Length>
void sweep(SoundContext& ctx, int first, int last, int step, Pitch&& pitch, Length&& length) {
  counted(first, last, step, [&](int f) {
    const int g = pitch(f);
    play(ctx, g, length(g, f));
  });
}

// A falling sweep 'top - f' for f = first to last step step.
template <class Length>
void fall(SoundContext& ctx, int top_hz, int first, int last, int step, Length&& length) {
  sweep(ctx, first, last, step, [top_hz](int f) { return top_hz - f; }, length);
}

void rise(SoundContext& ctx, int first, int last, int step, float ticks) {
  sweep(ctx, first, last, step, [](int f) { return f; }, [ticks](int, int) { return ticks; });
}

// Sounds 19..21: three 1000 Hz runs in 5 Hz steps of 0.05 tick each.
void trio_fall(SoundContext& ctx, int top_hz) {
  fall(ctx, top_hz, 220, 1220, 5, [](int, int) { return kTrioTicks; });
}

}  // namespace

// 1..12 tones of 400..7400 Hz, each below 2 ticks. Draws: 1 + 2n.
void sound_01(SoundContext& ctx) {
  const int n = draw_int(ctx, 11, 1);
  burst(ctx, n, 7000, 400, [&ctx] { return drawn_ticks(ctx, 2); });
}

// 22 tones of 400..7400 Hz, 0.33 tick each. Draws: 22.
void sound_02(SoundContext& ctx) {
  burst(ctx, 22, 7000, 400, [] { return kBurstTicks; });
}

// A rise in 5 Hz steps from 220..440 Hz over up to 2000 Hz. Draws: 2.
void sound_03(SoundContext& ctx) {
  const int s = draw_int(ctx, 220, 220);
  const int e = round_to_int(s + draw(ctx) * 2000);  // the sum formed as a real
  rise(ctx, s, e, 5, kRiseTicks);
}

// Seven rises of 2000 Hz in 50 Hz steps from 220..1440 Hz. Draws: 1.
void sound_04(SoundContext& ctx) {
  const int b = draw_int(ctx, 1220, 220);
  for (int pass = 1; pass <= 7; ++pass) {
    sweep(ctx, b, b + 2000, 50, [](int f) { return f; },
          [](int, int f) { return ratio(f, 20000.0); });
  }
}

// A fall from 1560 Hz to a floor of 70 Hz in steps of 20..40 Hz. Draws: 1.
void sound_05(SoundContext& ctx) {
  const int s = draw_int(ctx, 20, 20);
  const auto floored = [](int f) {
    const int g = 2000 - f;
    return g < 70 ? 70 : g;
  };
  sweep(ctx, 440, 2000, s, floored, [](int, int f) { return ratio(f, 20000.0); });
}

// Seven falls 1560..10 Hz in 50 Hz steps, lengths shrinking with the pitch.
// The 10 Hz ends are too short to queue. Draws: 0.
void sound_06(SoundContext& ctx) {
  for (int pass = 1; pass <= 7; ++pass) {
    fall(ctx, 2000, 440, 2000, 50, [](int g, int) { return ratio(g, 10000.0); });
  }
}

// Seven falls in 50 Hz steps, each starting 10 Hz below the last. Draws: 0.
void sound_07(SoundContext& ctx) {
  int top_hz = 2000;
  for (int pass = 1; pass <= 7; ++pass) {
    fall(ctx, top_hz, 440, 1000, 50, [](int g, int) { return ratio(g, 5000.0); });
    top_hz -= 10;
  }
}

// A rise 440..990 Hz, then a fall 560..10 Hz, in 22 Hz steps. Draws: 0.
void sound_08(SoundContext& ctx) {
  sweep(ctx, 440, 1000, 22, [](int f) { return f; },
        [](int, int f) { return ratio(f, 2000.0); });
  fall(ctx, 1000, 440, 1000, 22, [](int g, int) { return ratio(g, 2000.0); });
}

// 0..4 repeats of a rise 440..682 Hz and a fall 300..58 Hz. Draws: 1.
void sound_09(SoundContext& ctx) {
  const int n = draw_int(ctx, 4, 0);
  for (int pass = 1; pass <= n; ++pass) {
    sweep(ctx, 440, 700, 22, [](int f) { return f; },
          [](int, int f) { return ratio(f, 2000.0); });
    fall(ctx, 1000, 700, 960, 22, [](int g, int) { return ratio(g, 1000.0); });
  }
}

// 0..11 tones falling by 440 Hz from 4400..7400 Hz. Draws: 2 + n.
void sound_10(SoundContext& ctx) {
  int a = draw_int(ctx, 3000, 4000);
  const int n = draw_int(ctx, 11, 0);
  counted(1, n, 1, [&](int) {
    int f = a + 400;
    // With n = 11 and a start of 4001..4036 the eleventh tone comes to
    // 1..36 Hz, a pitch the speaker cannot make; `tone` would stop the
    // whole alarm with an error. It rests for its length instead.
    if (f >= 1 && f <= 36) f = 0;
    play(ctx, f, drawn_ticks(ctx, 20, 10));
    a -= 440;
  });
}

// A rise 440..2000 Hz in steps of 5..20 Hz, each step followed by its
// mirror 20000 - f. Draws: 1.
void sound_11(SoundContext& ctx) {
  const int s = draw_int(ctx, 15, 5);
  mirror_sweep(ctx, 440, 2000, s, 20000, [](int f) { return ratio(f, 20000.0); });
}

// One tone of 400..4400 Hz, below 7 ticks. Draws: 2.
void sound_12(SoundContext& ctx) {
  burst(ctx, 1, 4000, 400, [&ctx] { return drawn_ticks(ctx, 70, 10); });
}

// A rise 39..1000 Hz in steps of 11..88 Hz, mirrored at 4000. Draws: 1.
void sound_14(SoundContext& ctx) {
  const int s = draw_int(ctx, 77, 11);
  mirror_sweep(ctx, 39, 1000, s, 4000, [](int f) { return ratio(f, 4000.0); });
}

// A rise over 1000 Hz from 39..516 Hz in steps of 1..78 Hz, mirrored at
// 4000, 0.15 tick a tone. Draws: 2.
void sound_15(SoundContext& ctx) {
  const int s = draw_int(ctx, 477, 39);
  const int step = draw_int(ctx, 77, 1);
  mirror_sweep(ctx, s, s + 1000, step, 4000, [](int) { return kMirrorTicks; });
}

// 4..11 tones of 100..170 Hz. Draws: 1 + 2n.
void sound_16(SoundContext& ctx) { low_burst(ctx, 100); }
// 4..11 tones of 200..270 Hz. Draws: 1 + 2n.
void sound_17(SoundContext& ctx) { low_burst(ctx, 200); }
// 4..11 tones of 1100..1170 Hz. Draws: 1 + 2n.
void sound_18(SoundContext& ctx) { low_burst(ctx, 1100); }

// Rises 220..1220, 880..1880 and 1220..2220 Hz in 5 Hz steps. Draws: 0.
void sound_19(SoundContext& ctx) {
  rise(ctx, 220, 1220, 5, kTrioTicks);
  rise(ctx, 880, 1880, 5, kTrioTicks);
  rise(ctx, 1220, 2220, 5, kTrioTicks);
}

// As 19 with a fall 1320..320 Hz in the middle. Draws: 0.
void sound_20(SoundContext& ctx) {
  rise(ctx, 220, 1220, 5, kTrioTicks);
  fall(ctx, 2200, 880, 1880, 5, [](int, int) { return kTrioTicks; });
  rise(ctx, 1220, 2220, 5, kTrioTicks);
}

// Falls 1400..400, 2060..1060 and 2980..1980 Hz in 5 Hz steps. Draws: 0.
void sound_21(SoundContext& ctx) {
  trio_fall(ctx, 1620);
  trio_fall(ctx, 2280);
  trio_fall(ctx, 3200);
}

// B + 440, B + 880, B + 1320 Hz for B in 0..880, played twice, all with one
// length drawn first. Draws: 2.
void sound_22(SoundContext& ctx) {
  const float d = drawn_ticks(ctx, 20, 10);
  const int b = draw_int(ctx, 880, 0);
  for (int pass = 1; pass <= 2; ++pass) {
    play(ctx, b + 440, d);
    play(ctx, b + 880, d);
    play(ctx, b + 1320, d);
  }
}

}  // namespace zb
