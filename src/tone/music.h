// The music text interpreter: one-letter commands for tempo, length,
// octave, articulation and playback mode, notes, rests and sub-text calls,
// turned into entries of the tone queue.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <source_location>

#include "console/numbers/variables.h"
#include "console/text.h"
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
inline constexpr std::array<std::uint16_t, 12> kPitchTable = {4186, 4435, 4699, 4978, 5274, 5588,
                                                              5920, 6272, 6645, 7040, 7459, 7902};

class MusicPlayer {
 public:
  MusicPlayer(ToneEngine& engine, const Variables& variables);

  // Start settings (tempo 120, length 4, octave 4, normal, foreground).
  void init_music_state();
  void play_music(const Text& text, std::source_location where = std::source_location::current());

  const MusicState& state() const { return state_; }

 private:
  // A place in a text and the count of its bytes not yet read.
  struct Cursor {
    const unsigned char* at = nullptr;
    std::size_t left = 0;
  };
  // Sub-texts below the main text; an X inside the fifth raises "Out of
  // memory".
  static constexpr int kReturnSlots = 5;

  enum class Outcome { Done, Full };

  Outcome run_command();
  Outcome letter_note(int letter);
  Outcome note_number(std::int32_t n);
  Outcome play_note(int semitone, int octave, std::uint16_t total_units);
  Outcome play_rest(std::uint16_t total_units);
  // A text reference's three bytes, read raw: type code and variable id.
  // Fewer than three left, or a type code of 9 or more, is error 5.
  struct Reference {
    int type_code;
    std::uint16_t id;
  };
  Reference read_reference();
  void sub_text_call();
  void set_mode();

  int next_char();  // blanks and tabs skipped, a..z upper-cased; -1 at the end
  void put_back();
  [[nodiscard]] bool read_argument(std::int32_t& n);
  std::int32_t read_digits(int c);
  std::int32_t read_note_length();
  std::int32_t read_referenced_number();
  std::uint16_t with_dots(std::uint16_t plain_units);
  std::uint16_t note_units(std::int32_t length);
  bool resume_saved();
  [[noreturn]] void fail(int code) const;

  ToneEngine& engine_;
  const Variables& variables_;
  MusicState state_;

  // Working state of one call.
  Cursor cursor_;
  std::array<Cursor, kReturnSlots> saved_{};
  int saved_count_ = 0;
  bool queued_any_ = false;
  bool sounding_queued_ = false;
  std::source_location where_{};
};

}  // namespace zb
