// What each of the 44 sounds is, for people: its family and a short name.
// The render tool lists them and draws the catalogue page from this table;
// the routines themselves do not read it.
#pragma once
#include <string_view>

#include "sounds/catalogue.h"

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

struct SoundInfo {
  SoundFamily family;
  std::string_view name;  // a few words, lower case
};

// The entry of a sound 1..44; the id must be in range.
const SoundInfo& sound_info(SoundId id);

}  // namespace zb
