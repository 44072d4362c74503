// The sound catalogue: a pick 0..44 runs one of the 44 sound routines.
#pragma once
#include <cstdint>

#include "console/numbers.h"
#include "console/variables.h"
#include "tone/engine.h"
#include "tone/music.h"

namespace zb {

using SoundId = int;  // 1..44
inline constexpr int kSoundCount = 44;

// What a sound routine may use: the generator, the tone output, the music
// interpreter, and the two text variables of the music sounds.
struct SoundContext {
  Random& random;
  ToneEngine& tone;
  MusicPlayer& music;
  Variables& variables;
  std::uint16_t scale_text;  // variable id of sound 13's scale
  std::uint16_t tune_text;   // variable id shared by sounds 23..32
};

// Makes the two text variables and returns a context over them.
SoundContext make_sound_context(Random& random, ToneEngine& tone, MusicPlayer& music,
                                Variables& variables);

using SoundRoutine = void (*)(SoundContext&);

// Picks 1..44 play their own sound, pick 0 plays sound 1, anything else
// plays nothing.
void play_sound(SoundContext& ctx, int pick);

// The catalogue entry of a sound, or null for an id outside 1..44.
SoundRoutine sound_routine(SoundId id);

// The routines. Each lives in its family's file: bursts.cpp, sweeps.cpp,
// falls.cpp, mirror_sweeps.cpp, arpeggio.cpp, scale.cpp, tunes.cpp,
// curves.cpp.
void sound_01(SoundContext&);
void sound_02(SoundContext&);
void sound_03(SoundContext&);
void sound_04(SoundContext&);
void sound_05(SoundContext&);
void sound_06(SoundContext&);
void sound_07(SoundContext&);
void sound_08(SoundContext&);
void sound_09(SoundContext&);
void sound_10(SoundContext&);
void sound_11(SoundContext&);
void sound_12(SoundContext&);
void sound_13(SoundContext&);
void sound_14(SoundContext&);
void sound_15(SoundContext&);
void sound_16(SoundContext&);
void sound_17(SoundContext&);
void sound_18(SoundContext&);
void sound_19(SoundContext&);
void sound_20(SoundContext&);
void sound_21(SoundContext&);
void sound_22(SoundContext&);
void sound_23(SoundContext&);
void sound_24(SoundContext&);
void sound_25(SoundContext&);
void sound_26(SoundContext&);
void sound_27(SoundContext&);
void sound_28(SoundContext&);
void sound_29(SoundContext&);
void sound_30(SoundContext&);
void sound_31(SoundContext&);
void sound_32(SoundContext&);
void sound_33(SoundContext&);
void sound_34(SoundContext&);
void sound_35(SoundContext&);
void sound_36(SoundContext&);
void sound_37(SoundContext&);
void sound_38(SoundContext&);
void sound_39(SoundContext&);
void sound_40(SoundContext&);
void sound_41(SoundContext&);
void sound_42(SoundContext&);
void sound_43(SoundContext&);
void sound_44(SoundContext&);

}  // namespace zb
