// A screen and a byte sink that record what the printer does with them.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/screen.h"

namespace vftest {

// A text screen of `rows` rows (the last one outside the text area) that
// keeps the code shown in every cell.
class RecordingScreen final : public vf::Screen {
 public:
  RecordingScreen(int width, int rows)
      : width_(width), rows_(rows), cells_(rows, std::string(width, ' ')) {}

  void show(int row, int column, uint8_t code) override {
    if (row < 1 || row > rows_ - 1 || column < 1 || column > width_) {
      ADD_FAILURE() << "shown outside the text area at " << row << "," << column;
      return;
    }
    cells_[row - 1][column - 1] = static_cast<char>(code);
  }
  void scroll_text_area() override {
    cells_.erase(cells_.begin());
    cells_.insert(cells_.begin() + (rows_ - 2), std::string(width_, ' '));
    ++scrolls;
  }
  void clear_text_area() override {
    for (int r = 0; r < rows_ - 1; ++r) cells_[r].assign(width_, ' ');
  }
  void bell() override { ++bells; }
  void flush(int row, int column) override {
    cursor_row = row;
    cursor_column = column;
    ++flushes;
  }

  // Row r (1-based) without its trailing blanks.
  std::string row(int r) const {
    std::string s = cells_[r - 1];
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
  }
  void set_row(int r, const std::string& text) {
    cells_[r - 1] = text;
    cells_[r - 1].resize(width_, ' ');
  }

  int bells = 0;
  int scrolls = 0;
  int flushes = 0;
  int cursor_row = 0;
  int cursor_column = 0;

 private:
  int width_;
  int rows_;
  std::vector<std::string> cells_;
};

// Keeps every write as it was handed over.
class RecordingSink final : public vf::ByteSink {
 public:
  void write(std::string_view bytes) override { writes.emplace_back(bytes); }
  std::string bytes() const {
    std::string all;
    for (const std::string& w : writes) all += w;
    return all;
  }
  std::vector<std::string> writes;
};

}  // namespace vftest
