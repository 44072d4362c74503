// How long each sound can be: found by playing the sound routine itself on
// the tone engine in virtual time, its draws held at chosen values.
#pragma once
#include <cstdint>
#include <string>

#include "sounds/sound_table.h"

namespace zb::render {

struct SoundReach {
  std::uint64_t shortest_ticks = 0;  // driver ticks from the first tick to the drain
  std::uint64_t longest_ticks = 0;
  bool refusals = false;  // some draws made the routine end with a run-time error
};

// A driver tick in seconds: 2048 periods of the 1193180 Hz timer clock.
inline constexpr double kSecondsPerTick = 2048.0 / 1193180.0;

SoundReach sound_reach(SoundId id);

// "0.56 s", or "0.12-4.01 s" for a sound whose length is drawn (with a
// word on the draws that end in a run-time error, when some do).
std::string reach_text(const SoundReach& r);

}  // namespace zb::render
