// The falls, 5..7, 10 and 21: pitch stepped down in integer loops.
#include "sounds/draws.h"
#include "sounds/integer_loop.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

// Sound 21: a 1000 Hz run down from top - 220 in 5 Hz steps of 0.05 tick.
void trio_fall(SoundContext& ctx, int top_hz) {
  fall(ctx, top_hz, 220, 1220, 5, [](int, int) { return kTrioTicks; });
}

}  // namespace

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

// Falls 1400..400, 2060..1060 and 2980..1980 Hz in 5 Hz steps. Draws: 0.
void sound_21(SoundContext& ctx) {
  trio_fall(ctx, 1620);
  trio_fall(ctx, 2280);
  trio_fall(ctx, 3200);
}

}  // namespace zb
