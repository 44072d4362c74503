// The bursts, 1, 2, 12 and 16..18: tones of random pitch, each drawn before
// its length.
#include "sounds/draws.h"
#include "sounds/integer_loop.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

constexpr float kBurstTicks = 0.33f;  // sound 2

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

// One tone of 400..4400 Hz, below 7 ticks. Draws: 2.
void sound_12(SoundContext& ctx) {
  burst(ctx, 1, 4000, 400, [&ctx] { return drawn_ticks(ctx, 70, 10); });
}

// 4..11 tones of 100..170 Hz. Draws: 1 + 2n.
void sound_16(SoundContext& ctx) { low_burst(ctx, 100); }
// 4..11 tones of 200..270 Hz. Draws: 1 + 2n.
void sound_17(SoundContext& ctx) { low_burst(ctx, 200); }
// 4..11 tones of 1100..1170 Hz. Draws: 1 + 2n.
void sound_18(SoundContext& ctx) { low_burst(ctx, 1100); }

}  // namespace zb
