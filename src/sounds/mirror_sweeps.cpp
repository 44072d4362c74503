// The mirror sweeps, 11, 14 and 15: a rise whose every step is answered by
// its mirror pitch.
#include "sounds/draws.h"
#include "sounds/integer_loop.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

constexpr float kMirrorTicks = 0.15f;  // sound 15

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

}  // namespace

// A rise 440..2000 Hz in steps of 5..20 Hz, each step followed by its
// mirror 20000 - f. Draws: 1.
void sound_11(SoundContext& ctx) {
  const int s = draw_int(ctx, 15, 5);
  mirror_sweep(ctx, 440, 2000, s, 20000, [](int f) { return ratio(f, 20000.0); });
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

}  // namespace zb
