// What the burst, sweep, mirror-sweep, fall and arpeggio sounds share: their
// integer loops, their tone call and the reckoning of their lengths.
//
// Every loop is "for v = a to b step s": a, b and s are fixed before the
// first pass, the bound is inclusive and every step here is positive, so a
// pass runs while v <= b. Frequencies and loop values are 16-bit integers
// that stay far inside that range, durations are 32-bit reals in clock
// ticks, and reals are reckoned in double and rounded once when stored.
#pragma once
#include <cstdint>

#include "sounds/draws.h"

namespace zb {

// The 32-bit length of every tone of sounds 19..21, a rise or a fall each.
inline constexpr float kTrioTicks = 0.05f;

// random_unit * times / over, stored as a 32-bit duration.
inline float drawn_ticks(SoundContext& ctx, double times, double over = 1.0) {
  return static_cast<float>(draw(ctx) * times / over);
}

// An integer divided by a real constant, stored as a 32-bit duration.
inline float ratio(int value, double divisor) {
  return static_cast<float>(static_cast<double>(value) / divisor);
}

inline void play(SoundContext& ctx, int frequency_hz, float duration_ticks) {
  ctx.tone.tone(static_cast<std::int16_t>(frequency_hz), duration_ticks);
}

// for v = first to last step step: body(v).
template <class Body>
void counted(int first, int last, int step, Body&& body) {
  for (int v = first; v <= last; v += step) body(v);
}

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
  sweep(
      ctx, first, last, step, [top_hz](int f) { return top_hz - f; }, length);
}

inline void rise(SoundContext& ctx, int first, int last, int step, float ticks) {
  sweep(
      ctx, first, last, step, [](int f) { return f; }, [ticks](int, int) { return ticks; });
}

}  // namespace zb
