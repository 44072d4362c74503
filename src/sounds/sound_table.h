// The sound table: every sound, in sound order, as one row of its routine,
// its family and its name. A sound's number, 1..kSoundCount, is its row's
// place; the alert loop's pick, the render tool's options, list and page,
// and the tests all take the count from here.
//
// The rows are written once, in ZB_SOUND_ROWS, which declares the routines
// as well as filling the table: a sound is its row and its routine, row N's
// routine named sound_NN and defined in its family's file. A routine whose
// row is missing has no declaration, which the sounds library does not
// compile (src/CMakeLists.txt); a row without a routine does not link; a
// row doubled or out of place fails the check in sound_table.cpp.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "sounds/sound_context.h"

namespace zb {

enum class SoundFamily {
  Burst,        // tones of random pitch
  Sweep,        // pitch stepped up (or up and down) in a loop
  MirrorSweep,  // each step answered by its mirror pitch
  Fall,         // pitch stepped down
  Arpeggio,     // a drawn chord played note by note
  Scale,        // the music interpreter's scale
  Tune,         // a music text at a drawn octave
  Curve,        // pitches from sine, tangent, powers and sums
};

// The word for a family, as lists and pages show it: "mirror sweep".
std::string_view family_name(SoundFamily family);

// True for the families that play through the music interpreter, whose
// tempo, length and articulation carry over from one music sound to the
// next.
bool plays_music(SoundFamily family);

using SoundRoutine = void (*)(SoundContext&);

struct SoundRow {
  SoundRoutine routine;
  SoundFamily family;
  std::string_view name;  // a few words, lower case, saying what is heard
};

// row(routine, family, name) for each sound, in sound order. The curve
// sounds keep the names their routines' comments give them.
// clang-format off
#define ZB_SOUND_ROWS(row)                        \
  row(sound_01, Burst, "random burst")            \
  row(sound_02, Burst, "long burst")              \
  row(sound_03, Sweep, "quick rise")              \
  row(sound_04, Sweep, "seven rises")             \
  row(sound_05, Fall, "fall to the floor")        \
  row(sound_06, Fall, "seven falls")              \
  row(sound_07, Fall, "sinking falls")            \
  row(sound_08, Sweep, "rise and fall")           \
  row(sound_09, Sweep, "bounces")                 \
  row(sound_10, Fall, "step fall")                \
  row(sound_11, MirrorSweep, "high mirror")       \
  row(sound_12, Burst, "single shot")             \
  row(sound_13, Scale, "three-octave scale")      \
  row(sound_14, MirrorSweep, "low mirror")        \
  row(sound_15, MirrorSweep, "drawn mirror")      \
  row(sound_16, Burst, "growl")                   \
  row(sound_17, Burst, "grumble")                 \
  row(sound_18, Burst, "buzz")                    \
  row(sound_19, Sweep, "three rises")             \
  row(sound_20, Sweep, "rise, fall, rise")        \
  row(sound_21, Fall, "three falls")              \
  row(sound_22, Arpeggio, "arpeggio")             \
  row(sound_23, Tune, "fanfare")                  \
  row(sound_24, Tune, "scramble")                 \
  row(sound_25, Tune, "scramble, second take")    \
  row(sound_26, Tune, "scramble, third take")     \
  row(sound_27, Tune, "scramble, fourth take")    \
  row(sound_28, Tune, "trill")                    \
  row(sound_29, Tune, "run of scales")            \
  row(sound_30, Tune, "chromatic dash")           \
  row(sound_31, Tune, "leapfrog")                 \
  row(sound_32, Tune, "chromatic there and back") \
  row(sound_33, Curve, "real sweep")              \
  row(sound_34, Curve, "real sweep, rise first")  \
  row(sound_35, Curve, "square-sum grid")         \
  row(sound_36, Curve, "sine wobble")             \
  row(sound_37, Curve, "slow sine wobble")        \
  row(sound_38, Curve, "tangent warble")          \
  row(sound_39, Curve, "low tangent warble")      \
  row(sound_40, Curve, "tangent climb")           \
  row(sound_41, Curve, "twin steps")              \
  row(sound_42, Curve, "power chirp up")          \
  row(sound_43, Curve, "power chirp down")        \
  row(sound_44, Curve, "harmonic ladder")
// clang-format on

#define ZB_SOUND_DECLARATION(routine, family, name) void routine(SoundContext&);
ZB_SOUND_ROWS(ZB_SOUND_DECLARATION)
#undef ZB_SOUND_DECLARATION

inline constexpr SoundRow kSoundTable[] = {
#define ZB_SOUND_ROW(routine, family, name) {routine, SoundFamily::family, name},
    ZB_SOUND_ROWS(ZB_SOUND_ROW)
#undef ZB_SOUND_ROW
};

using SoundId = int;  // 1..kSoundCount
inline constexpr int kSoundCount = static_cast<int>(std::extent_v<decltype(kSoundTable)>);

// The row of sound `id`, which must be 1..kSoundCount.
constexpr const SoundRow& sound_row(SoundId id) {
  return kSoundTable[static_cast<std::size_t>(id - 1)];
}

// The alert loop's pick from one draw of the generator, 0..kSoundCount:
// round_to_int(draw * kSoundCount), so picks 0 and kSoundCount come up half
// as often as the others.
std::int16_t sound_pick(float draw);

// Picks 1..kSoundCount play their own sound, pick 0 plays sound 1, anything
// else plays nothing.
void play_sound(SoundContext& ctx, int pick);

}  // namespace zb
