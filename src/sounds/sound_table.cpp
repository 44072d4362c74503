#include "sounds/sound_table.h"

#include <array>

namespace zb {

namespace {

using F = SoundFamily;

// Indexed by SoundId - 1. The names say what is heard; the curve sounds
// keep the names their routines' comments give them.
constexpr std::array<SoundInfo, kSoundCount> kSounds = {{
    {F::Burst, "random burst"},             // 1
    {F::Burst, "long burst"},               // 2
    {F::Sweep, "quick rise"},               // 3
    {F::Sweep, "seven rises"},              // 4
    {F::Fall, "fall to the floor"},         // 5
    {F::Fall, "seven falls"},               // 6
    {F::Fall, "sinking falls"},             // 7
    {F::Sweep, "rise and fall"},            // 8
    {F::Sweep, "bounces"},                  // 9
    {F::Fall, "step fall"},                 // 10
    {F::MirrorSweep, "high mirror"},        // 11
    {F::Burst, "single shot"},              // 12
    {F::Scale, "three-octave scale"},       // 13
    {F::MirrorSweep, "low mirror"},         // 14
    {F::MirrorSweep, "drawn mirror"},       // 15
    {F::Burst, "growl"},                    // 16
    {F::Burst, "grumble"},                  // 17
    {F::Burst, "buzz"},                     // 18
    {F::Sweep, "three rises"},              // 19
    {F::Sweep, "rise, fall, rise"},         // 20
    {F::Fall, "three falls"},               // 21
    {F::Arpeggio, "arpeggio"},              // 22
    {F::Tune, "fanfare"},                   // 23
    {F::Tune, "scramble"},                  // 24
    {F::Tune, "scramble, second take"},     // 25
    {F::Tune, "scramble, third take"},      // 26
    {F::Tune, "scramble, fourth take"},     // 27
    {F::Tune, "trill"},                     // 28
    {F::Tune, "run of scales"},             // 29
    {F::Tune, "chromatic dash"},            // 30
    {F::Tune, "leapfrog"},                  // 31
    {F::Tune, "chromatic there and back"},  // 32
    {F::Curve, "real sweep"},               // 33
    {F::Curve, "real sweep, rise first"},   // 34
    {F::Curve, "square-sum grid"},          // 35
    {F::Curve, "sine wobble"},              // 36
    {F::Curve, "slow sine wobble"},         // 37
    {F::Curve, "tangent warble"},           // 38
    {F::Curve, "low tangent warble"},       // 39
    {F::Curve, "tangent climb"},            // 40
    {F::Curve, "twin steps"},               // 41
    {F::Curve, "power chirp up"},           // 42
    {F::Curve, "power chirp down"},         // 43
    {F::Curve, "harmonic ladder"},          // 44
}};

}  // namespace

std::string_view family_name(SoundFamily family) {
  switch (family) {
    case F::Burst:
      return "burst";
    case F::Sweep:
      return "sweep";
    case F::MirrorSweep:
      return "mirror sweep";
    case F::Fall:
      return "fall";
    case F::Arpeggio:
      return "arpeggio";
    case F::Scale:
      return "scale";
    case F::Tune:
      return "tune";
    case F::Curve:
      return "curve";
  }
  return "?";
}

bool plays_music(SoundFamily family) { return family == F::Scale || family == F::Tune; }

const SoundInfo& sound_info(SoundId id) { return kSounds[static_cast<std::size_t>(id - 1)]; }

}  // namespace zb
