// The screen's layout rules on the model: line ends, wraps, scrolling.
#include "console/screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zb {
namespace {

using Kind = ScreenStep::Kind;

// The text area's rows with their trailing blanks cut.
std::vector<std::string> rows(const ScreenModel& s) {
  std::vector<std::string> out;
  for (int r = 1; r < s.height(); ++r) {
    std::string row = s.text_row(r);
    row.erase(row.find_last_not_of(' ') + 1);
    out.push_back(row);
  }
  return out;
}

// The steps as text: characters as they are, '|' a line end, '^' a line
// end that scrolled.
std::string steps_text(const std::vector<ScreenStep>& steps) {
  std::string out;
  for (const ScreenStep& s : steps) {
    if (s.kind == Kind::Put) out += static_cast<char>(s.code);
    else out += s.scrolled ? '^' : '|';
  }
  return out;
}

TEST(ScreenModel, ClearPutsTheCursorHomeAndTheNextLineOnRowOne) {
  ScreenModel s(10, 4);
  s.print_line("one");
  s.print_line("two");
  s.clear();
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(rows(s), (std::vector<std::string>{"", "", ""}));
  s.print_line("three");
  EXPECT_EQ(rows(s), (std::vector<std::string>{"three", "", ""}));
  EXPECT_EQ(s.row(), 2);
}

TEST(ScreenModel, EmptyTextIsAnEmptyLine) {
  ScreenModel s(10, 4);
  EXPECT_EQ(steps_text(s.print_line("")), "|");
  s.print_line("x");
  EXPECT_EQ(rows(s), (std::vector<std::string>{"", "x", ""}));
}

TEST(ScreenModel, LineEndOnTheLastTextRowScrollsTheTextArea) {
  // 4 rows: the text area is rows 1..3, row 4 stays out of it.
  ScreenModel s(10, 4);
  EXPECT_EQ(steps_text(s.print_line("1")), "1|");
  EXPECT_EQ(steps_text(s.print_line("2")), "2|");
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(steps_text(s.print_line("3")), "3^");
  EXPECT_EQ(rows(s), (std::vector<std::string>{"2", "3", ""}));
  EXPECT_EQ(s.row(), 3);
  EXPECT_EQ(s.column(), 1);
  EXPECT_EQ(steps_text(s.print_line("4")), "4^");
  EXPECT_EQ(rows(s), (std::vector<std::string>{"3", "4", ""}));
}

TEST(ScreenModel, WrapsAndLineStarts) {
  struct Case {
    const char* what;
    const char* before;  // put without a line end first
    const char* line;
    const char* steps;
    std::vector<std::string> rows;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {"long text wraps at column W", "", "abcdefghijKLM", "abcdefghij|KLM|",
       {"abcdefghij", "KLM", ""}},
      {"exactly W characters: one row", "", "abcdefghij", "abcdefghij|", {"abcdefghij", "", ""}},
      {"fits the rest of the line", "abcdef", "wxyz", "wxyz|", {"abcdefwxyz", "", ""}},
      {"longer than the rest: a new line first", "abcdef", "vwxyz", "|vwxyz|",
       {"abcdef", "vwxyz", ""}},
      {"in column 1 a long text only wraps", "", "0123456789abc", "0123456789|abc|",
       {"0123456789", "abc", ""}},
      {"wrapping on the last text row scrolls", "", "01234567890123456789012345678901234",
       "0123456789|0123456789|0123456789^01234^", {"0123456789", "01234", ""}},
  };
  // clang-format on
  for (const Case& c : cases) {
    ScreenModel s(10, 4);
    s.put_text(c.before);
    EXPECT_EQ(steps_text(s.print_line(c.line)), c.steps) << c.what;
    EXPECT_EQ(rows(s), c.rows) << c.what;
    EXPECT_EQ(s.column(), 1) << c.what;
  }
}

TEST(ScreenModel, CharacterInColumnWLeavesTheCursorPastIt) {
  ScreenModel s(5, 4);
  s.put_text("abcde");
  EXPECT_EQ(s.row(), 1);
  EXPECT_EQ(s.column(), 6);
  // Nothing fits the rest of the line now: the next text starts a line.
  EXPECT_EQ(steps_text(s.put_text("f")), "|f");
  EXPECT_EQ(s.row(), 2);
}

TEST(ScreenModel, UnusableSizesAreThePcTextMode) {
  for (auto [w, h] : std::vector<std::pair<int, int>>{{0, 0}, {80, 2}, {0, 25}, {-1, 40}}) {
    ScreenModel s(w, h);
    EXPECT_EQ(s.width(), 80);
    EXPECT_EQ(s.height(), 25);
  }
  ScreenModel small(1, 3);
  EXPECT_EQ(steps_text(small.print_line("ab")), "a|b^");
}

TEST(ScreenModel, ResizeKeepsWhatFitsAndTheCursorInsideTheTextArea) {
  struct Case {
    const char* what;
    int width, height;
    std::vector<std::string> rows;
    int row, column;
  };
  // Before: 10 x 5, "one" "two" "three" printed, then "ab" put: the
  // cursor on row 4, column 3.
  const Case cases[] = {
      {"larger", 12, 7, {"one", "two", "three", "ab", "", ""}, 4, 3},
      {"narrower", 2, 5, {"on", "tw", "th", "ab"}, 4, 3},
      {"narrower than the cursor", 1, 5, {"o", "t", "t", "a"}, 4, 2},
      {"lower than the cursor", 10, 3, {"three", "ab"}, 2, 3},
      {"just tall enough", 10, 5, {"one", "two", "three", "ab"}, 4, 3},
  };
  for (const Case& c : cases) {
    ScreenModel s(10, 5);
    for (const char* line : {"one", "two", "three"}) s.print_line(line);
    s.put_text("ab");
    ASSERT_TRUE(s.resize(c.width, c.height)) << c.what;
    EXPECT_EQ(rows(s), c.rows) << c.what;
    EXPECT_EQ(std::pair(s.row(), s.column()), std::pair(c.row, c.column)) << c.what;
    EXPECT_EQ(std::pair(s.width(), s.height()), std::pair(c.width, c.height)) << c.what;
  }
}

TEST(ScreenModel, AfterAResizeTheRulesFollowTheNewSize) {
  ScreenModel s(10, 5);
  s.put_text("abcdefgh");
  ASSERT_TRUE(s.resize(4, 3));
  // Past the new last column: the next character starts a new line, and
  // the text area's last row is now row 2.
  EXPECT_EQ(steps_text(s.put_text("x")), "|x");
  EXPECT_EQ(steps_text(s.print_line("12345")), "^1234^5^");
  EXPECT_EQ(rows(s), (std::vector<std::string>{"5", ""}));
}

TEST(ScreenModel, ResizeToAnUnusableSizeChangesNothing) {
  ScreenModel s(10, 5);
  s.print_line("one");
  for (auto [w, h] : {std::pair(0, 0), std::pair(1, 2), std::pair(0, 30)}) {
    EXPECT_FALSE(s.resize(w, h));
    EXPECT_EQ(std::pair(s.width(), s.height()), std::pair(10, 5));
    EXPECT_EQ(rows(s)[0], "one");
  }
}

TEST(ScreenModel, KeepingOnlyTheLayoutGivesTheSameSteps) {
  // A terminal's model keeps no text: every step and cursor must be the
  // same as the model that keeps it, through wraps, scrolls and resizes.
  struct Op {
    enum { Print, Put, End, Clear, Resize } kind;
    const char* text = "";
    int width = 0, height = 0;
  };
  const std::vector<Op> ops = {
      {Op::Print, "one"},       {Op::Put, "abcdefghijkl"},
      {Op::Print, "two"},       {Op::End},
      {Op::Print, "three"},     {Op::Resize, "", 4, 3},
      {Op::Put, "xyz"},         {Op::Print, "12345"},
      {Op::Resize, "", 30, 40}, {Op::Print, "far"},
      {Op::Resize, "", 0, 0},   {Op::Resize, "", 3, 3},
      {Op::Print, "abcdefg"},   {Op::Clear},
      {Op::Print, "home"},
  };
  ScreenModel text(10, 5);
  ScreenModel layout(10, 5, ScreenModel::Keeps::LayoutOnly);
  int at = 0;
  for (const Op& op : ops) {
    std::vector<ScreenStep> a, b;
    switch (op.kind) {
      case Op::Print:
        a = text.print_line(op.text);
        b = layout.print_line(op.text);
        break;
      case Op::Put:
        a = text.put_text(op.text);
        b = layout.put_text(op.text);
        break;
      case Op::End:
        a = {text.line_end()};
        b = {layout.line_end()};
        break;
      case Op::Clear:
        text.clear();
        layout.clear();
        break;
      case Op::Resize:
        EXPECT_EQ(text.resize(op.width, op.height), layout.resize(op.width, op.height));
        break;
    }
    EXPECT_EQ(steps_text(a), steps_text(b)) << "op " << at;
    EXPECT_EQ(std::pair(text.row(), text.column()), std::pair(layout.row(), layout.column()))
        << "op " << at;
    EXPECT_EQ(std::pair(text.width(), text.height()), std::pair(layout.width(), layout.height()))
        << "op " << at;
    ++at;
  }
}

TEST(ScreenModel, KeepingOnlyTheLayoutTakesTheLargestWindow) {
  // 65535 x 65535, the most a terminal can tell: a model keeping the text
  // would need 4 GB for it.
  ScreenModel s(80, 25, ScreenModel::Keeps::LayoutOnly);
  ASSERT_TRUE(s.resize(65535, 65535));
  const std::string line(100, 'a');
  EXPECT_EQ(steps_text(s.print_line(line)), line + "|");
  EXPECT_EQ(std::pair(s.row(), s.column()), std::pair(2, 1));
  ScreenModel started(65535, 65535, ScreenModel::Keeps::LayoutOnly);
  EXPECT_EQ(std::pair(started.width(), started.height()), std::pair(65535, 65535));
}

}  // namespace
}  // namespace zb
