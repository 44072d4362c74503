// The sweeps, 3, 4, 8, 9, 19 and 20: pitch stepped up, or up and down, in
// integer loops.
#include "sounds/draws.h"
#include "sounds/integer_loop.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

constexpr float kRiseTicks = 0.03f;  // sound 3

}  // namespace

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
    sweep(
        ctx, b, b + 2000, 50, [](int f) { return f; },
        [](int, int f) { return ratio(f, 20000.0); });
  }
}

// A rise 440..990 Hz, then a fall 560..10 Hz, in 22 Hz steps. Draws: 0.
void sound_08(SoundContext& ctx) {
  sweep(
      ctx, 440, 1000, 22, [](int f) { return f; }, [](int, int f) { return ratio(f, 2000.0); });
  fall(ctx, 1000, 440, 1000, 22, [](int g, int) { return ratio(g, 2000.0); });
}

// 0..4 repeats of a rise 440..682 Hz and a fall 300..58 Hz. Draws: 1.
void sound_09(SoundContext& ctx) {
  const int n = draw_int(ctx, 4, 0);
  for (int pass = 1; pass <= n; ++pass) {
    sweep(
        ctx, 440, 700, 22, [](int f) { return f; }, [](int, int f) { return ratio(f, 2000.0); });
    fall(ctx, 1000, 700, 960, 22, [](int g, int) { return ratio(g, 1000.0); });
  }
}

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

}  // namespace zb
