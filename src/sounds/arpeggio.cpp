// The arpeggio, sound 22: a drawn chord played note by note.
#include "sounds/draws.h"
#include "sounds/integer_loop.h"
#include "sounds/sound_table.h"

namespace zb {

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
