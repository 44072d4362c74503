#include "tone/music.h"

#include <cmath>

#include "console/errors.h"

namespace zb {

namespace {

enum class Command {
  Note,
  Mode,
  NoteNumber,
  Octave,
  Pause,
  Tempo,
  Length,
  SubText,
  OctaveDown,
  OctaveUp
};

struct CommandRow {
  char letter;
  Command command;
};

// Searched in this order; each letter occurs once.
constexpr std::array<CommandRow, 16> kCommands = {{
    {'A', Command::Note},
    {'B', Command::Note},
    {'C', Command::Note},
    {'D', Command::Note},
    {'E', Command::Note},
    {'F', Command::Note},
    {'G', Command::Note},
    {'M', Command::Mode},
    {'N', Command::NoteNumber},
    {'O', Command::Octave},
    {'P', Command::Pause},
    {'T', Command::Tempo},
    {'L', Command::Length},
    {'X', Command::SubText},
    {'<', Command::OctaveDown},
    {'>', Command::OctaveUp},
}};

// A letter's semitone above C, and whether "#"/"+" and "-" may follow it:
// no note leaves the twelve semitones of its octave (B#, C-, E#, F- fail).
struct LetterRow {
  int semitone;
  bool sharp_ok;
  bool flat_ok;
};
constexpr std::array<LetterRow, 7> kLetters = {{
    {9, true, true},    // A
    {11, false, true},  // B
    {0, true, false},   // C
    {2, true, true},    // D
    {4, false, true},   // E
    {5, true, false},   // F
    {7, true, true},    // G
}};

struct Range {
  std::int32_t low;
  std::int32_t high;
};
constexpr Range kOctaves{0, 6};
constexpr Range kLengths{1, 64};
constexpr Range kTempos{32, 255};
constexpr Range kPauses{0, 64};       // 0 is accepted and does nothing
constexpr Range kNoteNumbers{0, 84};  // 0 is a rest; 7 octaves of 12
constexpr std::int32_t kLongestNote = 64;

// A whole note at tempo t lasts 96000 / t tone units, a quarter 24000 / t:
// about 3% longer than 60 / t seconds (23304 / t units), kept as the
// notation has always timed it. With tempo and length both at most 255 the
// product fits easily, and one division per note is all it costs.
constexpr std::int32_t kWholeNoteUnits = 96000;

// A number after "=" that no 16-bit integer holds: it fails every range.
constexpr std::int32_t kOutOfAnyRange = 1 << 20;

constexpr bool in(Range r, std::int32_t n) { return n >= r.low && n <= r.high; }

// PitchTable[s] / 2^(6 - o), the last bit shifted out added back.
std::int16_t pitch_hz(int semitone, int octave) {
  const int shift = 6 - octave;
  const int top = kPitchTable[semitone];
  if (shift == 0) return static_cast<std::int16_t>(top);
  return static_cast<std::int16_t>((top >> shift) + ((top >> (shift - 1)) & 1));
}

}  // namespace

MusicPlayer::MusicPlayer(ToneEngine& engine, const Variables& variables)
    : engine_(engine), variables_(variables) {}

void MusicPlayer::init_music_state() {
  state_ = MusicState{};
  engine_.set_playback_mode(PlaybackMode::Foreground);
}

void MusicPlayer::fail(int code) const { raise_error(code, where_); }

void MusicPlayer::play_music(const Text& text, std::source_location where) {
  where_ = where;
  saved_count_ = 0;
  queued_any_ = false;
  sounding_queued_ = false;
  cursor_ = Cursor{reinterpret_cast<const unsigned char*>(text.data()), text.size()};

  for (;;) {
    if (cursor_.left == 0 && !resume_saved()) break;
    const Cursor command_start = cursor_;
    if (run_command() == Outcome::Done) continue;
    // The queue is full: read the whole command again once the driver has
    // made room. A note whose tone entry went in only retries its gap.
    cursor_ = command_start;
    // Starting is a no-op while the driver runs, and it cannot go idle while
    // the queue holds entries, so one call before each step is all it needs.
    engine_.start_driver();
    engine_.step();
  }

  if (queued_any_) engine_.start_driver();
  engine_.wait_foreground();
}

bool MusicPlayer::resume_saved() {
  while (saved_count_ > 0) {
    const Cursor c = saved_[--saved_count_];
    if (c.left > 0) {
      cursor_ = c;
      return true;
    }
  }
  return false;
}

int MusicPlayer::next_char() {
  for (;;) {
    if (cursor_.left == 0) return -1;
    const int c = *cursor_.at++;
    --cursor_.left;
    if (c == ' ' || c == '\t') continue;
    if (c >= 'a' && c <= 'z') return c - 'a' + 'A';
    // Bytes 128..255 stay as they are, so they match no command letter,
    // digit or sign and end as error 5 wherever they stand: a byte outside
    // the notation is refused rather than read by its low seven bits as a
    // command it only resembles.
    return c;
  }
}

void MusicPlayer::put_back() {
  --cursor_.at;
  ++cursor_.left;
}

MusicPlayer::Outcome MusicPlayer::run_command() {
  const int c = next_char();
  if (c == -1) return Outcome::Done;  // only blanks were left
  const CommandRow* row = nullptr;
  for (const CommandRow& r : kCommands) {
    if (r.letter == c) {
      row = &r;
      break;
    }
  }
  if (row == nullptr) fail(kIllegalFunctionCall);

  std::int32_t n = 0;
  switch (row->command) {
    case Command::Note: return letter_note(c);
    case Command::Mode: set_mode(); return Outcome::Done;
    case Command::SubText: sub_text_call(); return Outcome::Done;
    case Command::OctaveDown:
      if (state_.octave > kOctaves.low) --state_.octave;
      return Outcome::Done;
    case Command::OctaveUp:
      if (state_.octave < kOctaves.high) ++state_.octave;
      return Outcome::Done;
    case Command::NoteNumber:
    case Command::Octave:
    case Command::Pause:
    case Command::Tempo:
    case Command::Length:
      if (!read_argument(n)) fail(kIllegalFunctionCall);
      break;
  }

  switch (row->command) {
    case Command::Octave:
      if (!in(kOctaves, n)) fail(kIllegalFunctionCall);
      state_.octave = static_cast<std::uint8_t>(n);
      return Outcome::Done;
    case Command::Length:
      if (!in(kLengths, n)) fail(kIllegalFunctionCall);
      state_.default_length = static_cast<std::uint8_t>(n);
      return Outcome::Done;
    case Command::Tempo:
      if (!in(kTempos, n)) fail(kIllegalFunctionCall);
      state_.tempo = static_cast<std::uint8_t>(n);
      return Outcome::Done;
    case Command::Pause: {
      if (!in(kPauses, n)) fail(kIllegalFunctionCall);
      // Dots after P0 are read too: they belong to the command.
      const std::uint16_t units = note_units(n);
      if (n == 0) return Outcome::Done;
      return play_rest(units);
    }
    case Command::NoteNumber:
      if (!in(kNoteNumbers, n)) fail(kIllegalFunctionCall);
      return note_number(n);
    default: return Outcome::Done;  // handled above
  }
}

void MusicPlayer::set_mode() {
  switch (next_char()) {
    case 'L': state_.articulation = Articulation::Legato; return;
    case 'S': state_.articulation = Articulation::Staccato; return;
    case 'N': state_.articulation = Articulation::Normal; return;
    case 'F': engine_.set_playback_mode(PlaybackMode::Foreground); return;
    case 'B': engine_.set_playback_mode(PlaybackMode::Background); return;
    default: fail(kIllegalFunctionCall);
  }
}

MusicPlayer::Outcome MusicPlayer::letter_note(int letter) {
  const LetterRow& row = kLetters[letter - 'A'];
  int semitone = row.semitone;
  switch (next_char()) {
    case -1: break;
    case '#':
    case '+':
      if (!row.sharp_ok) fail(kIllegalFunctionCall);
      ++semitone;
      break;
    case '-':
      if (!row.flat_ok) fail(kIllegalFunctionCall);
      --semitone;
      break;
    default: put_back();
  }
  return play_note(semitone, state_.octave, note_units(read_note_length()));
}

MusicPlayer::Outcome MusicPlayer::note_number(std::int32_t n) {
  const std::uint16_t units = note_units(read_note_length());
  if (n == 0) return play_rest(units);
  return play_note((n - 1) % 12, (n - 1) / 12, units);
}

MusicPlayer::Outcome MusicPlayer::play_note(int semitone, int octave, std::uint16_t total_units) {
  std::uint16_t sounding = total_units;
  std::uint16_t gap = 0;
  switch (state_.articulation) {
    case Articulation::Legato: break;
    case Articulation::Staccato:
      sounding = static_cast<std::uint16_t>(3 * total_units / 4);
      gap = static_cast<std::uint16_t>(total_units / 4);
      break;
    case Articulation::Normal:
      sounding = static_cast<std::uint16_t>(7 * total_units / 8);
      gap = static_cast<std::uint16_t>(total_units / 8);
      break;
  }
  if (sounding == 0) sounding = 1;

  queued_any_ = true;
  if (!sounding_queued_) {
    if (engine_.enqueue_tone(pitch_hz(semitone, octave), sounding) != EnqueueResult::Queued) {
      return Outcome::Full;
    }
    sounding_queued_ = true;
  }
  if (gap > 0 && engine_.enqueue_gap(gap) != EnqueueResult::Queued) return Outcome::Full;
  sounding_queued_ = false;
  return Outcome::Done;
}

MusicPlayer::Outcome MusicPlayer::play_rest(std::uint16_t total_units) {
  queued_any_ = true;
  // A silent tone entry: it counts as a pending tone, whatever the
  // articulation, and has no gap behind it.
  if (engine_.enqueue_tone(0, total_units) != EnqueueResult::Queued) return Outcome::Full;
  return Outcome::Done;
}

MusicPlayer::Reference MusicPlayer::read_reference() {
  if (cursor_.left < 3) fail(kIllegalFunctionCall);
  const Reference ref{cursor_.at[0],
                      static_cast<std::uint16_t>(cursor_.at[1] | cursor_.at[2] << 8)};
  cursor_.at += 3;
  cursor_.left -= 3;
  if (ref.type_code >= 9) fail(kIllegalFunctionCall);
  return ref;
}

void MusicPlayer::sub_text_call() {
  // The three bytes of the reference are read raw, blanks and case included.
  const auto [type_code, id] = read_reference();
  if (type_code != kTypeText) fail(kTypeMismatch);
  const Text* sub = variables_.find_text(id);
  if (sub == nullptr) {
    // A reference the program never made: to no variable at all, or to a
    // numeric variable under the text code.
    fail(variables_.type_of(id) == 0 ? kIllegalFunctionCall : kTypeMismatch);
  }
  if (saved_count_ == kReturnSlots) fail(kOutOfMemory);
  saved_[saved_count_++] = cursor_;
  cursor_ = Cursor{reinterpret_cast<const unsigned char*>(sub->data()), sub->size()};
}

bool MusicPlayer::read_argument(std::int32_t& n) {
  int c = next_char();
  if (c == -1) return false;
  if (c >= 'A' && c <= 'Z') {
    put_back();
    return false;
  }
  bool negative = false;
  while (c == '+' || c == '-') {
    if (c == '-') negative = !negative;
    c = next_char();
    if (c == -1) fail(kIllegalFunctionCall);
  }
  n = c == '=' ? read_referenced_number() : read_digits(c);
  if (negative) n = -n;
  return true;
}

std::int32_t MusicPlayer::read_digits(int c) {
  // Five digits at most, and a fifth must end the text.
  constexpr int kMostDigits = 5;
  std::int32_t value = 0;
  int digits = 0;
  while (c >= '0' && c <= '9') {
    value = value * 10 + (c - '0');
    if (++digits == kMostDigits) {
      if (next_char() != -1) fail(kIllegalFunctionCall);
      return value;
    }
    c = next_char();
    if (c == -1) return value;
  }
  if (c != ';') put_back();
  return value;
}

std::int32_t MusicPlayer::read_note_length() {
  const int c = next_char();
  if (c == -1) return 0;
  const std::int32_t length = read_digits(c);
  if (length > kLongestNote) fail(kIllegalFunctionCall);
  return length;
}

std::int32_t MusicPlayer::read_referenced_number() {
  const auto [type_code, id] = read_reference();
  if (type_code == kTypeText) fail(kTypeMismatch);
  // Codes 0, 1, 5, 6 and 7 name no kind of variable: a malformed reference,
  // refused like the codes of 9 and more.
  if (type_code != kTypeInteger && type_code != kTypeSingle && type_code != kTypeDouble) {
    fail(kIllegalFunctionCall);
  }
  const std::optional<double> value = variables_.find_number(id, type_code);
  if (!value) fail(variables_.type_of(id) == 0 ? kIllegalFunctionCall : kTypeMismatch);
  // Nearest integer, halves to even. A value no 16-bit integer holds fails
  // the command's range check rather than the rounding.
  const double x = *value;
  if (!(std::fabs(x) < 32768.0)) return kOutOfAnyRange;
  return static_cast<std::int32_t>(std::nearbyint(x));
}

std::uint16_t MusicPlayer::note_units(std::int32_t length) {
  if (length == 0) length = state_.default_length;
  const std::int32_t plain = kWholeNoteUnits / (state_.tempo * length);
  return with_dots(static_cast<std::uint16_t>(plain));
}

std::uint16_t MusicPlayer::with_dots(std::uint16_t plain_units) {
  std::uint16_t total = plain_units;
  std::uint16_t add = plain_units;
  for (;;) {
    const int c = next_char();
    if (c == -1) break;
    if (c != '.') {
      put_back();
      break;
    }
    add = static_cast<std::uint16_t>(add / 2);
    total = static_cast<std::uint16_t>(total + add);
  }
  return total;
}

}  // namespace zb
