// Start-up: seed, clear, read the tail, choose the run mode.
#include <array>

#include "control/program.h"

namespace zb {

namespace {

// Three letters, longer than any KeyText, so that no keystroke equals the
// exit key until the lock set-up makes it the secret key.
constexpr const char* kPresetExitKey = "zzz";

// The help screen, line by line. Lines 1, 2, 18 and 20 are this project's
// own words; the rest are the program's and stay exactly as they are.
constexpr std::array<const char*, 20> kHelpLines = {
    "ZINGBAT is free software under the MIT licence: use it, change it, and copy,",
    "give away or sell it, as long as the copyright and licence go with it.",
    "",
    "ZINGBAT accepts, as a command line argument, the number of ",
    "Wild-N-Wacky sounds you wish it to make. For example:",
    "for 2 sounds, enter:         Zingbat 2 ",
    "for 7 sounds, enter:         Zingbat 7   ",
    "As you have alreay found out, entering no command line data causes",
    "ZINGBAT to run until a key is pressed. Are you irritated yet?",
    "",
    "Alternate command line shenanigans:",
    "Entering POUNCE causes the program to wait for any keypress, and run",
    "until any key is pressed.",
    "Entering LOUDLOCK causes the same thing, with secret key exit (a very vocal",
    "security device). You will be prompted for the secret key.",
    "",
    "If you like this program, drop a note to:",
    "whoever gave you this copy: the project keeps no public address.",
    "",
    "The MIT licence is the author's permission to hand on changed copies.",
};

}  // namespace

std::span<const char* const> help_lines() { return kHelpLines; }

void show_help(Console& console) {
  for (const char* line : kHelpLines) console.print_line(line);
}

void exit_hint(Console& console) {
  console.print_line(kExitHint);
  end_program();
}

bool only_a_key_ends(const Text& tail) {
  return tail.empty() || tail == kPounceTail || tail == kLockTail;
}

void run_program(Services& s) {
  if (!s.fixed_state) seed_from_clock(s.sounds.random, s.clock);
  s.console.clear_screen();

  ProgramState p;
  p.exit_key = kPresetExitKey;
  const Text tail = command_tail(s.console);
  if (tail.empty()) alert_cycle(s, p);  // Endless

  p.key_text = tail;
  // Two lines, so the report's location tells the two failing calls apart.
  const double value = number_value(tail);
  p.number = round_to_int(value);
  if (tail == kPounceTail) {
    p.pounce_flag = kPounceMark;
    pounce_wait(s, p);
  }
  if (tail == kLockTail) lock_setup(s, p);
  if (tail == "?") {
    show_help(s.console);
    end_program();
  }
  p.count = p.number;  // Count; the count loop starts at 1
  if (1 > p.count) exit_hint(s.console);
  alert_cycle(s, p);
}

int run_to_end(Services& s, const std::function<void()>& body) {
  try {
    // tone_close is the first end hook, so every end cuts the sound off
    // before anything else happens.
    s.hooks.register_end_hook([&s] { s.tone.tone_close(); });
    s.tone.reserve_queue();
    s.sounds.music.init_music_state();
    body();
    end_program();
  } catch (const ProgramEnd& end) {
    return finish_run(end, s.console, s.hooks);
  }
}

int run_zingbat(Services& s) {
  return run_to_end(s, [&s] { run_program(s); });
}

}  // namespace zb
