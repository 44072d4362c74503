#include "host/terminal/terminfo_keys.h"

#include <array>
#include <string>

// term.h defines macros with everyday names (lines, columns, ...): it comes
// last and only here.
#include <curses.h>
#include <term.h>

namespace zb {

namespace {

struct Capability {
  const char* name;
  HostKey key;
  Modifier modifier;
};

// Capabilities whose meaning terminfo fixes. kf13 and up are left out on
// purpose: terminals disagree on which modified key each stands for (xterm
// gives kf13 to Shift-F1, rxvt to Shift-F3, a VT220 to its own F13).
constexpr std::array<Capability, 35> kCapabilities = {{
    {"kf1", HostKey::F1, Modifier::None},
    {"kf2", HostKey::F2, Modifier::None},
    {"kf3", HostKey::F3, Modifier::None},
    {"kf4", HostKey::F4, Modifier::None},
    {"kf5", HostKey::F5, Modifier::None},
    {"kf6", HostKey::F6, Modifier::None},
    {"kf7", HostKey::F7, Modifier::None},
    {"kf8", HostKey::F8, Modifier::None},
    {"kf9", HostKey::F9, Modifier::None},
    {"kf10", HostKey::F10, Modifier::None},
    {"kf11", HostKey::F11, Modifier::None},
    {"kf12", HostKey::F12, Modifier::None},
    {"kcuu1", HostKey::Up, Modifier::None},
    {"kcud1", HostKey::Down, Modifier::None},
    {"kcub1", HostKey::Left, Modifier::None},
    {"kcuf1", HostKey::Right, Modifier::None},
    {"khome", HostKey::Home, Modifier::None},
    {"kend", HostKey::End, Modifier::None},
    {"kpp", HostKey::PgUp, Modifier::None},
    {"knp", HostKey::PgDn, Modifier::None},
    {"kich1", HostKey::Ins, Modifier::None},
    {"kdch1", HostKey::Del, Modifier::None},
    {"kcbt", HostKey::BackTab, Modifier::None},
    // The shifted keys that terminfo names.
    {"kri", HostKey::Up, Modifier::Shift},
    {"kind", HostKey::Down, Modifier::Shift},
    {"kLFT", HostKey::Left, Modifier::Shift},
    {"kRIT", HostKey::Right, Modifier::Shift},
    {"kHOM", HostKey::Home, Modifier::Shift},
    {"kEND", HostKey::End, Modifier::Shift},
    {"kPRV", HostKey::PgUp, Modifier::Shift},
    {"kNXT", HostKey::PgDn, Modifier::Shift},
    {"kIC", HostKey::Ins, Modifier::Shift},
    {"kDC", HostKey::Del, Modifier::Shift},
    {"kUP", HostKey::Up, Modifier::Shift},
    {"kDN", HostKey::Down, Modifier::Shift},
}};

// ncurses' extended names for the modified cursor keys: the base name and
// xterm's modifier number (3 Alt, 4 Shift-Alt, 5 Ctrl, 6 Shift-Ctrl,
// 7 Alt-Ctrl).
struct ExtendedBase {
  const char* name;
  HostKey key;
};
constexpr std::array<ExtendedBase, 10> kExtendedBases = {{
    {"kUP", HostKey::Up},
    {"kDN", HostKey::Down},
    {"kLFT", HostKey::Left},
    {"kRIT", HostKey::Right},
    {"kHOM", HostKey::Home},
    {"kEND", HostKey::End},
    {"kPRV", HostKey::PgUp},
    {"kNXT", HostKey::PgDn},
    {"kIC", HostKey::Ins},
    {"kDC", HostKey::Del},
}};

void add(std::vector<KeySequence>& out, const char* cap, HostKey key, Modifier modifier) {
  const char* s = tigetstr(cap);
  // tigetstr gives (char*)-1 for a name that is not a string capability.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1) || *s == '\0') return;
  out.push_back(KeySequence{std::string(s), extended_key(key, modifier)});
}

}  // namespace

std::vector<KeySequence> terminfo_key_sequences(int fd) {
  std::vector<KeySequence> out;
  int error = 0;
  // With an error slot, setupterm reports a missing TERM or entry there
  // instead of printing; it reads the terminal's settings but changes none.
  if (setupterm(nullptr, fd, &error) != OK) return out;
  for (const Capability& c : kCapabilities) add(out, c.name, c.key, c.modifier);
  // The lowest and highest of xterm's modifier numbers with a name.
  constexpr int kFirstNumber = 3;
  constexpr int kLastNumber = 7;
  for (const ExtendedBase& b : kExtendedBases) {
    for (int n = kFirstNumber; n <= kLastNumber; ++n) {
      const std::string name = std::string(b.name) + std::to_string(n);
      add(out, name.c_str(), b.key, xterm_modifier(n));
    }
  }
  del_curterm(cur_term);  // also clears cur_term, as it is the current one
  return out;
}

}  // namespace zb
