#include "host/terminal/screen_controls.h"

#include <cctype>

// term.h defines macros with everyday names (lines, columns, ...): it comes
// last and only in the files that read terminfo.
#include <curses.h>
#include <term.h>

namespace zb {

namespace {

struct Capability {
  ScreenControls::Op op;
  const char* name;  // terminfo's name
  bool needed;       // the layout cannot do without it
  int parameters;    // filled in at use (tiparm), and so kept with their padding until then
};

constexpr std::array<Capability, static_cast<int>(ScreenControls::Op::Count)> kCapabilities = {{
    {ScreenControls::Op::Clear, "clear", true, 0},
    {ScreenControls::Op::CursorTo, "cup", true, 2},
    {ScreenControls::Op::ScrollRegion, "csr", true, 2},
    {ScreenControls::Op::SaveCursor, "sc", true, 0},
    {ScreenControls::Op::RestoreCursor, "rc", true, 0},
    {ScreenControls::Op::ClearToLineEnd, "el", true, 0},
    // Only a precaution at the end: the run never hides the cursor.
    {ScreenControls::Op::ShowCursor, "cnorm", false, 0},
}};

std::string string_capability(const char* name) {
  const char* s = tigetstr(name);
  // tigetstr gives (char*)-1 for a name that is not a string capability.
  if (s == nullptr || s == reinterpret_cast<const char*>(-1)) return {};
  return s;
}

std::string with_parameters(const std::string& cap, int a, int b) {
  const char* s = tiparm(cap.c_str(), a, b);
  return s ? without_padding(s) : std::string();
}

}  // namespace

std::string without_padding(const std::string& cap) {
  std::string out;
  for (std::size_t i = 0; i < cap.size(); ++i) {
    if (cap.compare(i, 2, "$<") == 0) {
      std::size_t j = i + 2;
      while (j < cap.size() && (std::isdigit(static_cast<unsigned char>(cap[j])) || cap[j] == '.' ||
                                cap[j] == '*' || cap[j] == '/')) {
        ++j;
      }
      if (j < cap.size() && cap[j] == '>' && j > i + 2) {
        i = j;
        continue;
      }
    }
    out += cap[i];
  }
  return out;
}

ScreenControls ScreenControls::of_terminal(int fd) {
  ScreenControls c;
  int error = 0;
  // With an error slot, setupterm reports a missing TERM or entry there
  // instead of printing; it reads the terminal's settings but changes none.
  if (setupterm(nullptr, fd, &error) != OK) return c;
  bool all_needed = true;
  for (const Capability& cap : kCapabilities) {
    std::string s = string_capability(cap.name);
    c.caps_[static_cast<int>(cap.op)] = cap.parameters > 0 ? s : without_padding(s);
    if (cap.needed && s.empty()) all_needed = false;
  }
  // The layout writes its line end after a character in the last column:
  // the cursor must stay on that row until then (xenl), or not wrap (no am).
  const bool wraps_at_once = tigetflag("am") > 0 && tigetflag("xenl") <= 0;
  del_curterm(cur_term);  // also clears cur_term, as it is the current one
  c.usable_ = all_needed && !wraps_at_once;
  return c;
}

std::string ScreenControls::cursor_to(int row, int column) const {
  return with_parameters(fixed(Op::CursorTo), row - 1, column - 1);
}

std::string ScreenControls::scroll_region(int top, int bottom) const {
  return with_parameters(fixed(Op::ScrollRegion), top - 1, bottom - 1);
}

}  // namespace zb
