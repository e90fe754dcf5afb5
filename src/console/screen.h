// What print-list rendering needs from the two kinds of standard output.
//
// The rules (columns, wrapping, line ends, control codes) live in the
// printer; these interfaces only carry out their effects, so a test can put a
// recording screen or sink in place of the terminal and of file descriptor 1.
#pragma once

#include <cstdint>
#include <string_view>

namespace vf {

// Console mode: a text screen whose text area is every row but the last.
// Rows and columns are 1-based.
class Screen {
 public:
  virtual ~Screen() = default;
  // Shows the glyph of `code` in one cell (NUL as a blank cell).
  virtual void show(int row, int column, uint8_t code) = 0;
  // Moves the rows of the text area up by one; its bottom row becomes blank.
  virtual void scroll_text_area() = 0;
  virtual void clear_text_area() = 0;
  virtual void bell() = 0;
  // Puts the visible cursor at (row, column) and hands over everything
  // pending. Column may be width + 1 (a full line).
  virtual void flush(int row, int column) = 0;
};

// Redirected mode: the bytes for standard output, a line or less at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Nothing comes back: a sink deals with a failure itself (console/sinks.h).
  virtual void write(std::string_view bytes) = 0;
};

}  // namespace vf
