// The draws the sound routines make from the generator. Each pitch or count
// is worked in double on the 32-bit draw and rounded once, so the same
// expression in the same order must give every sound its numbers.
#pragma once
#include <cstdint>
#include <source_location>

#include "sounds/sound_context.h"

namespace zb {

// One fresh draw, widened so the arithmetic on it is done in double.
inline double draw(SoundContext& ctx) { return static_cast<double>(ctx.random.random_unit()); }

// round_to_int(random_unit * span + low): low..low + span, the two ends half
// as likely as the inner values. A failure would name the sound's line.
inline std::int16_t draw_int(SoundContext& ctx, int span, int low,
                             std::source_location where = std::source_location::current()) {
  return round_to_int(draw(ctx) * span + low, where);
}

}  // namespace zb
