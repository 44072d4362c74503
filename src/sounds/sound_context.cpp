/*
 * Adds two text variables and bundles their ids with the caller's objects.
 */
#include "sounds/sound_context.h"

namespace zb {

SoundContext make_sound_context(Random& random, ToneEngine& tone, MusicPlayer& music,
                                Variables& variables) {
  const std::uint16_t scale = variables.add_text();
  const std::uint16_t tune = variables.add_text();
  // The four objects are held by reference, so they must outlive the context.
  return SoundContext{random, tone, music, variables, scale, tune};
}

}  // namespace zb
