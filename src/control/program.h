// Program control: start-up, the run modes, the help screen and exit hint,
// the alert loop and the lock.
#pragma once
#include <cstdint>
#include <functional>
#include <span>

#include "console/console.h"
#include "console/numbers/clock.h"
#include "console/numbers/conversions.h"
#include "console/numbers/random.h"
#include "console/program_end.h"
#include "sounds/sound_table.h"

namespace zb {

// The services a run uses. Built by main (real host) or the render tool.
struct Services {
  Console& console;
  const Clock& clock;
  ToneEngine& tone;
  SoundContext& sounds;
  EndHooks& hooks;
  // The render tool's --state: use this generator state instead of seeding.
  bool fixed_state = false;
};

// The parts of a run, wired in this one place for every main, tool, test,
// fuzzer and benchmark: the tone engine over a sink and a trace (either may
// be null: no sound, no trace), the generator, the variables, the music
// interpreter over them, the sound routines' context and the end hooks. The
// host brings the console and the clock (services()).
struct ProgramParts {
  ProgramParts(SpeakerSink* sink, Trace* trace);
  // The engine, the music and the context point into this object.
  ProgramParts(const ProgramParts&) = delete;
  ProgramParts& operator=(const ProgramParts&) = delete;

  Services services(Console& console, const Clock& clock, bool fixed_state = false);

  ToneEngine engine;
  Random random;
  Variables variables;
  MusicPlayer music;
  SoundContext sounds;
  EndHooks hooks;
};

// The flag values that mark a pounce run and a lock run.
inline constexpr std::int16_t kPounceMark = 111;
inline constexpr std::int16_t kLockMark = 222;

// The module-wide variables that start-up sets and the alert loop reads.
struct ProgramState {
  Text exit_key;
  Text key_text;
  std::int16_t number = 0;
  std::int16_t count = 0;
  std::int16_t pounce_flag = 0;
  std::int16_t lock_flag = 0;
  std::int16_t shot_counter = 0;
};

inline constexpr const char* kExitHint = "Enter ZINGBAT ? for help/info (good stuff!)";

// The command tails (normalised) of the two waiting run kinds.
inline constexpr const char* kPounceTail = "POUNCE";
inline constexpr const char* kLockTail = "LOUDLOCK";

// Whether a run of this (normalised) command tail ends only by a key: the
// endless run, POUNCE and LOUDLOCK. Every other run ends by itself.
bool only_a_key_ends(const Text& tail);

// Start-up and the run; never returns normally (ends by ProgramEnd).
[[noreturn]] void run_program(Services& services);

// The whole run with its program end: returns the exit status.
int run_zingbat(Services& services);

// What every run does around its body: the services prepare themselves as
// at program start (tone_close first among the end hooks, the queue, the
// music settings), `body` runs, and the run ends through the program end.
// Returns the exit status. run_zingbat's body is the start-up; the render
// tool's single sounds, texts and tones use it too.
int run_to_end(Services& services, const std::function<void()>& body);

// Prints the exit hint and ends the run.
[[noreturn]] void exit_hint(Console& console);

// The 20 lines of the help screen.
void show_help(Console& console);
std::span<const char* const> help_lines();

// The three entries of the alert loop (alert_loop.cpp).
[[noreturn]] void alert_cycle(Services& s, ProgramState& p);
[[noreturn]] void pounce_wait(Services& s, ProgramState& p);
[[noreturn]] void lock_setup(Services& s, ProgramState& p);

}  // namespace zb
