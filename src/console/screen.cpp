/*
 * Works out where characters land by moving a cursor and returning the steps for a host to replay.
 * Printing comes down to put and line_end, which under Keeps::Text also update rows_. That list
 * holds height_ - 1 rows, so row_ must stay within 1..height_ - 1.
 */
#include "console/screen.h"

namespace zb {

ScreenModel::ScreenModel(int width, int height, Keeps keeps)
    : width_(width), height_(height), keeps_(keeps) {
  if (width_ < kMinWidth || height_ < kMinHeight) {
    width_ = kDefaultWidth;
    height_ = kDefaultHeight;
  }
  clear();
}

void ScreenModel::clear() {
  if (keeps_ == Keeps::Text) rows_.assign(height_ - 1, std::string(width_, ' '));
  row_ = 1;
  column_ = 1;
}

ScreenStep ScreenModel::line_end() {
  ScreenStep step{ScreenStep::Kind::LineEnd, 0, false};
  column_ = 1;
  if (row_ < height_ - 1) {
    ++row_;
  } else {
    // On the text area's last row: row 1 is lost, the last row is new.
    if (keeps_ == Keeps::Text) {
      rows_.erase(rows_.begin());
      rows_.emplace_back(width_, ' ');
    }
    step.scrolled = true;
  }
  return step;
}

void ScreenModel::put(unsigned char code, std::vector<ScreenStep>& steps) {
  // The wrap waits for the next character: at width 80 a full row leaves column_ at 81, so a line
  // end after it adds no blank row.
  if (column_ > width_) steps.push_back(line_end());
  if (keeps_ == Keeps::Text) rows_[row_ - 1][column_ - 1] = static_cast<char>(code);
  steps.push_back(ScreenStep{ScreenStep::Kind::Put, code, false});
  ++column_;
}

std::vector<ScreenStep> ScreenModel::put_text(const Text& text) {
  std::vector<ScreenStep> steps;
  // At width 80 and column 71, 10 characters still fit and 11 start a new line; at column 81 the
  // rest is 0.
  const auto rest_of_line = static_cast<std::size_t>(width_ - column_ + 1);
  if (column_ != 1 && text.size() > rest_of_line) steps.push_back(line_end());
  for (char c : text) put(static_cast<unsigned char>(c), steps);
  return steps;
}

bool ScreenModel::resize(int width, int height) {
  if (width < kMinWidth || height < kMinHeight) return false;
  const int text_rows = height - 1;
  if (row_ > text_rows) {
    // With the cursor in row 20 and 10 text rows left, the top 10 go and the cursor's row becomes
    // the last.
    if (keeps_ == Keeps::Text) rows_.erase(rows_.begin(), rows_.begin() + (row_ - text_rows));
    row_ = text_rows;
  }
  if (keeps_ == Keeps::Text) {
    rows_.resize(static_cast<std::size_t>(text_rows));
    for (std::string& r : rows_) r.resize(static_cast<std::size_t>(width), ' ');
  }
  width_ = width;
  height_ = height;
  if (column_ > width_ + 1) column_ = width_ + 1;
  return true;
}

std::vector<ScreenStep> ScreenModel::print_line(const Text& text) {
  std::vector<ScreenStep> steps = put_text(text);
  steps.push_back(line_end());
  return steps;
}

}  // namespace zb
