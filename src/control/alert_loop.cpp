// The alert loop and the two waits before it: pounce and lock.
#include <array>
#include <limits>

#include "control/program.h"

namespace zb {

namespace {

// The lock instructions; the last three lines start with one blank.
constexpr std::array<const char*, 7> kLockLines = {
    "Enter secret key with which to exit program",
    "",
    "",
    "(To exit, you only get two shots at the right key: the first keypress",
    " after Loudlock goes to wait mode, or the first keypress after",
    " someone trips the alert mode. Otherwise, a warm boot is",
    " the minimum.)",
};

// Only "<= 1" matters once the shots are used up, so the counter stops at
// its top instead of wrapping round to negative after 32767 keys in alert
// mode, which would give the secret key its power back.
void count_shot(std::int16_t& shot_counter) {
  if (shot_counter < std::numeric_limits<std::int16_t>::max()) ++shot_counter;
}

}  // namespace

void alert_cycle(Services& s, ProgramState& p) {
  // Counted runs count from 1. Held wider than 16 bits so that a count of
  // 32767 ends after its last sound instead of overflowing the counter.
  int count_counter = 1;
  for (;;) {
    const int pick = sound_pick(s.sounds.random.random_unit());
    p.key_text = s.console.poll_key();
    // The lock's second shot: tested before the sound, so it plays nothing.
    if (p.shot_counter <= 1 && p.key_text == p.exit_key) exit_hint(s.console);
    play_sound(s.sounds, pick);
    if (p.lock_flag == kLockMark) {
      if (!p.key_text.empty()) {
        count_shot(p.shot_counter);
        if (p.shot_counter == 2) s.console.lock_shots_used_up();
      }
      continue;
    }
    if (!p.key_text.empty()) exit_hint(s.console);
    if (p.pounce_flag == kPounceMark) continue;
    if (command_tail(s.console).empty()) continue;  // endless run
    ++count_counter;
    if (count_counter <= p.count) continue;
    exit_hint(s.console);
  }
}

void pounce_wait(Services& s, ProgramState& p) {
  (void)wait_key(s.console, s.tone);  // used up: it only starts the alarm
  alert_cycle(s, p);
}

void lock_setup(Services& s, ProgramState& p) {
  p.lock_flag = kLockMark;
  p.shot_counter = 1;
  for (const char* line : kLockLines) s.console.print_line(line);
  const KeyText secret = wait_key(s.console, s.tone);  // not echoed
  s.console.clear_screen();                            // wait mode: a blank screen
  const KeyText trip = wait_key(s.console, s.tone);
  p.exit_key = secret;
  if (trip == secret) exit_hint(s.console);  // the first shot
  alert_cycle(s, p);
}

}  // namespace zb
