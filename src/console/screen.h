// The text screen's layout rules, apart from any device: where each
// character of a printed line goes, when a line ends early, when the text
// area scrolls.
//
// The screen has W columns and H rows; rows 1..H-1 are the text area, in
// which lines are written and scrolled, and row H stays blank (a host may
// show notices of its own there). The model keeps the cursor, and the text
// area's contents for a host that draws them; a host replays the steps it
// returns on a real device.
#pragma once
#include <string>
#include <vector>

#include "console/text.h"

namespace zb {

struct ScreenStep {
  enum class Kind { Put, LineEnd };
  Kind kind = Kind::Put;
  unsigned char code = 0;  // Put: the character, written at the cursor
  bool scrolled = false;   // LineEnd: the text area scrolled up instead of moving down

  bool operator==(const ScreenStep&) const = default;
};

class ScreenModel {
 public:
  // The PC's usual text mode, for hosts that cannot tell their size.
  static constexpr int kDefaultWidth = 80;
  static constexpr int kDefaultHeight = 25;
  // The smallest screen the rules work on: one column and a text area of
  // two rows above the blank last row.
  static constexpr int kMinWidth = 1;
  static constexpr int kMinHeight = 3;

  // What the model keeps besides the cursor and the size. A host that
  // draws the screen itself (the web page) needs the text area's
  // characters; a terminal keeps them itself, and its window may be of any
  // size up to 65535 x 65535, so a terminal's model keeps nothing that
  // grows with the size.
  enum class Keeps { Text, LayoutOnly };

  // Sizes below the smallest are taken as the default size.
  ScreenModel(int width, int height, Keeps keeps = Keeps::Text);

  // Blanks the screen; the cursor goes to row 1, column 1.
  void clear();

  // The characters of `text` without a line end: a line end first when the
  // text does not fit in the rest of the line and the cursor is not in
  // column 1; a character that would fall beyond column W goes to column 1
  // of the next line.
  std::vector<ScreenStep> put_text(const Text& text);
  // Column 1 of the next row, or a scroll of the text area on its last row.
  ScreenStep line_end();
  // put_text, then line_end: print_line's whole layout.
  std::vector<ScreenStep> print_line(const Text& text);

  // The screen is now `width` x `height` (a window resized). What the model
  // keeps of the text area is what still fits: the rows from the top, or,
  // when the cursor's row no longer fits, the rows up to it (as terminals
  // push the top lines away); each row cut or filled with blanks. The
  // cursor stays inside the new text area: its row at most H - 1, its
  // column at most W + 1 (the next character starts a new line). Sizes
  // below the smallest leave the model as it is; returns false then.
  bool resize(int width, int height);

  int width() const { return width_; }
  int height() const { return height_; }
  // The cursor, counted from 1. After a character in column W the column
  // is W + 1 until the next character or line end.
  int row() const { return row_; }
  int column() const { return column_; }
  // The characters of text-area row r (1..H-1), blanks included; only
  // for a model that keeps the text.
  const std::string& text_row(int r) const { return rows_[r - 1]; }

 private:
  void put(unsigned char code, std::vector<ScreenStep>& steps);

  int width_;
  int height_;
  Keeps keeps_;
  int row_ = 1;
  int column_ = 1;
  // The text area, H - 1 rows of W characters; empty for LayoutOnly.
  std::vector<std::string> rows_;
};

}  // namespace zb
