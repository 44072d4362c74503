// The screen operations of the terminal the program is given, as its
// terminfo entry ($TERM) spells them: the console lays its screen out with
// these, and with nothing else.
#pragma once
#include <array>
#include <string>

namespace zb {

class ScreenControls {
 public:
  // $TERM's entry, read for terminal `fd`. Without TERM, without an entry,
  // or with one that lacks an operation the layout needs, the controls are
  // not usable and the console writes plain lines instead.
  static ScreenControls of_terminal(int fd);
  // None at all: plain lines.
  ScreenControls() = default;

  bool usable() const { return usable_; }

  // Cursor home, screen blanked.
  const std::string& clear() const { return fixed(Op::Clear); }
  const std::string& save_cursor() const { return fixed(Op::SaveCursor); }
  const std::string& restore_cursor() const { return fixed(Op::RestoreCursor); }
  // Blanks from the cursor to the end of its row: from column 1, the row.
  const std::string& clear_to_line_end() const { return fixed(Op::ClearToLineEnd); }
  // The cursor made visible as usual; empty where the entry has no way.
  const std::string& show_cursor() const { return fixed(Op::ShowCursor); }
  // The cursor to `row`, `column` (from 1).
  std::string cursor_to(int row, int column) const;
  // Lines scroll within rows `top`..`bottom` (from 1); the cursor is left
  // at an undefined place (most terminals home it).
  std::string scroll_region(int top, int bottom) const;

  // What the operations are, and which the layout cannot do without.
  enum class Op {
    Clear,
    CursorTo,
    ScrollRegion,
    SaveCursor,
    RestoreCursor,
    ClearToLineEnd,
    ShowCursor,
    Count
  };

 private:
  const std::string& fixed(Op op) const { return caps_[static_cast<int>(op)]; }

  bool usable_ = false;
  std::array<std::string, static_cast<int>(Op::Count)> caps_;  // as the entry has them
};

// `cap` without its padding ("$<5>", "$<50/>", "$<2*>"): the program writes
// to terminal emulators and lines with flow control, which need no delays.
std::string without_padding(const std::string& cap);

}  // namespace zb
