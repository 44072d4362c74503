// The scale, sound 13: the music interpreter's scale, played through a text
// variable at whatever tempo and articulation the last tune left.
#include "sounds/music_calls.h"
#include "sounds/sound_table.h"

namespace zb {

// The scale three times, octaves 0 to 2. No draws.
void sound_13(SoundContext& ctx) {
  ctx.variables.text(ctx.scale_text) = "CDEFGAB";
  ctx.music.play_music("L64");
  for (std::int16_t octave = 0; octave <= 2; ++octave) {
    ctx.music.play_music(octave_text(octave));
    ctx.music.play_music(sub_text_call(ctx.scale_text));
  }
}

}  // namespace zb
