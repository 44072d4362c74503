// The music text interpreter: one-letter commands for tempo, length,
// octave, articulation and playback mode, notes, rests and sub-text calls,
// turned into entries of the tone queue.
#pragma once
#include <array>
#include <cstdint>
#include <source_location>

#include "console/text.h"
#include "console/variables.h"
#include "tone/engine.h"

namespace zb {

enum class Articulation { Normal, Legato, Staccato };

struct MusicState {
  std::uint8_t tempo = 120;
  std::uint8_t default_length = 4;
  std::uint8_t octave = 4;
  Articulation articulation = Articulation::Normal;
  // The playback mode lives in the tone engine, which `tone` reads too.
};

// The twelve pitches of octave 6, C to B.
inline constexpr std::array<std::uint16_t, 12> kPitchTable = {
    4186, 4435, 4699, 4978, 5274, 5588, 5920, 6272, 6645, 7040, 7459, 7902};

class MusicPlayer {
 public:
  MusicPlayer(ToneEngine& engine, const Variables& variables);

  // Start settings (tempo 120, length 4, octave 4, normal, foreground).
  void init_music_state();
  void play_music(const Text& text,
                  std::source_location where = std::source_location::current());

  const MusicState& state() const { return state_; }

 private:
  ToneEngine& engine_;
  const Variables& variables_;
  MusicState state_;
};

}  // namespace zb
