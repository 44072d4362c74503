/*
 * Turns a sound number into a call through a fixed table of routines, which all work on the
 * context they are handed, built here over the caller's objects.
 */
#include "sounds/catalogue.h"

#include <array>

namespace zb {

namespace {

// Indexed by SoundId - 1.
constexpr std::array<SoundRoutine, kSoundCount> kCatalogue = {
    sound_01, sound_02, sound_03, sound_04, sound_05, sound_06, sound_07, sound_08,
    sound_09, sound_10, sound_11, sound_12, sound_13, sound_14, sound_15, sound_16,
    sound_17, sound_18, sound_19, sound_20, sound_21, sound_22, sound_23, sound_24,
    sound_25, sound_26, sound_27, sound_28, sound_29, sound_30, sound_31, sound_32,
    sound_33, sound_34, sound_35, sound_36, sound_37, sound_38, sound_39, sound_40,
    sound_41, sound_42, sound_43, sound_44,
};

}  // namespace

SoundContext make_sound_context(Random& random, ToneEngine& tone, MusicPlayer& music,
                                Variables& variables) {
  const std::uint16_t scale = variables.add_text();
  const std::uint16_t tune = variables.add_text();
  return SoundContext{random, tone, music, variables, scale, tune};
}

SoundRoutine sound_routine(SoundId id) {
  // Checked before the subtraction: id 44 reads the last entry, index 43, while 0 or 45 would
  // index outside the array.
  if (id < 1 || id > kSoundCount) return nullptr;
  return kCatalogue[id - 1];
}

void play_sound(SoundContext& ctx, int pick) {
  if (pick == 0) pick = 1;
  // Reached for every pick, even one such as 45, whose null routine is then skipped.
  ctx.tone.mark_sound_start();
  if (SoundRoutine routine = sound_routine(pick)) routine(ctx);
}

}  // namespace zb
