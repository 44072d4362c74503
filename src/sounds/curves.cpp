// The curve sounds 33..44: real sweeps, the square-sum grid, sine and
// tangent curves, fourth powers and the harmonic ladder.
//
// Every loop here is a RealLoop (32-bit variable, rounded at each step).
// Expressions are worked in double on the 32-bit values and rounded to an
// integer frequency only at the end; real parameters are stored as 32-bit
// reals before use. The pass counts and pitches follow from exactly these
// roundings, so none of them may be skipped or added.
#include <cstdint>

#include "sounds/draws.h"
#include "sounds/real_loop.h"
#include "sounds/sound_table.h"

namespace zb {

namespace {

// The real constants, as the nearest 32-bit values of their decimals.
constexpr float kTick01 = 0.1f;  // durations in clock ticks
constexpr float kTick02 = 0.2f;
constexpr float kTick04 = 0.4f;
constexpr float kTick08 = 0.8f;
constexpr float kStep015 = 0.15f;  // loop steps
constexpr float kStep04 = 0.4f;
constexpr float kStep07 = 0.7f;
constexpr float kStepMinus01 = -0.1f;
constexpr float kStepMinus02 = -0.2f;
constexpr float kBound82 = 8.2f;  // loop bounds, in radians
constexpr float kBound102 = 10.2f;
constexpr float kBound108 = 10.8f;

// An integer used as a real: exact.
float real_of(int i) { return static_cast<float>(i); }

void tone(SoundContext& ctx, std::int16_t frequency, float duration_ticks) {
  ctx.tone.tone(frequency, duration_ticks);
}

// 32-bit real + 32-bit real, stored as a 32-bit real (the durations
// 0.2 + w and 0.4 + w of sound 38).
float add_single(float a, float b) {
  return store_single(static_cast<double>(a) + static_cast<double>(b));
}

// The two chirps share their pass: x^4 + 120 Hz, then as long a silence.
void chirp_pass(SoundContext& ctx, float x) {
  tone(ctx, round_to_int(real_pow(x, 4.0) + 120.0), kTick01);
  tone(ctx, 0, kTick01);
}

}  // namespace

// Real sweep: 1 to 7 passes of a fall from 2000 Hz and a rise from 800 Hz.
void sound_33(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 120, 0);       // 0..120
  const float top = store_single(draw(ctx) * 7 + 1);  // [1, 8)
  const float fall_step = real_of(-(a + 400));        // -520..-400
  const float rise_step = real_of(400 - a);           // 280..400
  for_real(1, top, 1, [&](float) {
    for_real(2000, 50, fall_step, [&](float f) { tone(ctx, round_to_int(f), kTick02); });
    for_real(800, 2000, rise_step, [&](float f) { tone(ctx, round_to_int(f), kTick02); });
  });
}

// Real sweep: rise 200..2000 Hz and fall 2000..50 Hz in steps of 10..100.
void sound_34(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 90, 0);  // 0..90
  for_real(200, 2000, real_of(100 - a), [&](float f) { tone(ctx, round_to_int(f), kTick02); });
  for_real(2000, 50, real_of(a - 100), [&](float f) { tone(ctx, round_to_int(f), kTick02); });
}

// Square-sum grid: x^2 + y^2 for x rising 10..50 against y falling 50..10.
void sound_35(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 10, 1);  // 1..11
  for_real(10, 50, real_of(a), [&](float x) {
    for_real(50, 10, real_of(-a), [&](float y) {
      tone(ctx, round_to_int(real_pow(x, 2.0) + real_pow(y, 2.0)), kTick01);
    });
  });
}

// Sine wobble: (sin x + a) * 50 for x from 1 to a by 0.4.
void sound_36(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 70, 1);  // 1..71
  for_real(1, real_of(a), kStep04,
           [&](float x) { tone(ctx, round_to_int((real_sin(x) + a) * 50), kTick02); });
}

// Sine wobble: (sin x + a) * 30 for x from 1 to a by 0.7.
void sound_37(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 60, 10);  // 10..70
  for_real(1, real_of(a), kStep07,
           [&](float x) { tone(ctx, round_to_int((real_sin(x) + a) * 30), kTick02); });
}

// Tangent warble: tan and sine tones in pairs, x falling 10.2..8.2 by 0.2,
// both lengthened by one drawn extra w.
void sound_38(SoundContext& ctx) {
  const float w = store_single(draw(ctx) * 10 / 10);  // the draw itself, [0, 1)
  for_real(kBound102, kBound82, kStepMinus02, [&](float x) {
    tone(ctx, round_to_int(real_tan(x) * 25 + 900), add_single(kTick02, w));
    tone(ctx, round_to_int(real_sin(x) * 50 + 1000), add_single(kTick04, w));
  });
}

// Tangent warble: as 38 with smaller swings, in a drawn step of -0.1..-1.1.
void sound_39(SoundContext& ctx) {
  const float s = store_single((draw(ctx) * -10 - 1) / 10);  // (-1.1, -0.1]
  for_real(kBound102, kBound82, s, [&](float x) {
    tone(ctx, round_to_int(real_tan(x) * 10 + 360), kTick08);
    tone(ctx, round_to_int(real_sin(x) * 20 + 400), kTick04);
  });
}

// Tangent warble: (tan x + a) * 25 for x falling 10.8..8 by 0.1.
void sound_40(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 70, 10);  // 10..80
  for_real(kBound108, 8, kStepMinus01,
           [&](float x) { tone(ctx, round_to_int((real_tan(x) + a) * 25), kTick04); });
}

// Twin steps: 1 to 4 pairs a + 550, a + 400 Hz, a falling by s each pass.
void sound_41(SoundContext& ctx) {
  const std::int16_t d = draw_int(ctx, 7, 1);         // 1..8 whole clock ticks
  const std::int16_t s = draw_int(ctx, 10, 0);        // 0..10
  std::int16_t a = draw_int(ctx, 200, 0);             // 0..200
  const float top = store_single(draw(ctx) * 4 + 1);  // [1, 5)
  for_real(1, top, 1, [&](float) {
    tone(ctx, static_cast<std::int16_t>(a + 550), real_of(d));
    tone(ctx, static_cast<std::int16_t>(a + 400), real_of(d));
    a = static_cast<std::int16_t>(a - s);
  });
}

// Power chirp: x^4 + 120 for x rising from 3 to a by 0.15.
void sound_42(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 8, 5);  // 5..13
  for_real(3, real_of(a), kStep015, [&](float x) { chirp_pass(ctx, x); });
}

// Power chirp: x^4 + 120 for x falling from 8 to 2 by a / 30.
void sound_43(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 10, 2);  // 2..12
  const float s = store_single(-(a / 30.0));    // -0.4..-0.0667
  for_real(8, 2, s, [&](float x) { chirp_pass(ctx, x); });
}

// Harmonic ladder: the 9th down to the 5th harmonic of 10x Hz, 26 values of
// x falling by 1 from a + 40.
void sound_44(SoundContext& ctx) {
  const std::int16_t a = draw_int(ctx, 40, 1);  // 1..41
  for_real(real_of(a + 40), real_of(a + 15), -1, [&](float x) {
    for (int harmonic = 90; harmonic >= 50; harmonic -= 10) {
      tone(ctx, round_to_int(static_cast<double>(x) * harmonic), kTick01);
    }
  });
}

}  // namespace zb
