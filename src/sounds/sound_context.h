// What a sound routine may use: the generator, the tone output, the music
// interpreter, and the two text variables of the music sounds.
#pragma once
#include <cstdint>

#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/numbers/variables.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {

struct SoundContext {
  Random& random;
  ToneEngine& tone;
  MusicPlayer& music;
  Variables& variables;
  std::uint16_t scale_text;  // variable id of the scale's text
  std::uint16_t tune_text;   // variable id shared by the tunes
};

// Makes the two text variables and returns a context over them.
SoundContext make_sound_context(Random& random, ToneEngine& tone, MusicPlayer& music,
                                Variables& variables);

}  // namespace zb
