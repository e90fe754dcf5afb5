// What print-list rendering needs from the two kinds of standard output.
//
// The rules (columns, wrapping, line ends, control codes) live in the
// printer; these interfaces only carry out their effects, so a test can put a
// recording screen or sink in place of the terminal and of file descriptor 1.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace vf {

struct ScreenCell {
  int row;
  int column;
};

// Console mode: a text screen whose text area is every row but the last.
// Rows and columns are 1-based.
class Screen {
 public:
  virtual ~Screen() = default;
  // Shows the glyph of `code` in one cell (NUL as a blank cell).
  virtual void show(int row, int column, uint8_t code) = 0;
  // Shows a character of a sender's charset in one cell: one a single
  // column wide and no control character. A screen without such glyphs
  // shows '?'.
  virtual void show_character(int row, int column, char32_t character) {
    (void)character;
    show(row, column, '?');
  }
  // Moves the rows of the text area up by one; its bottom row becomes blank.
  virtual void scroll_text_area() = 0;
  virtual void clear_text_area() = 0;
  virtual void bell() = 0;
  // Puts the visible cursor at (row, column) and hands over everything
  // pending. Column may be width + 1 (a full line).
  virtual void flush(int row, int column) = 0;
  // Called before the printer renders anything. A screen that can be given
  // away while the run is stopped (a terminal) keeps it from being given
  // away until the next flush, so that it is only ever given away whole; and
  // when it was given away and the run continued since, it takes the screen
  // back and returns where the cursor stands now, for the output to go on
  // from there.
  virtual std::optional<ScreenCell> begin_output() { return std::nullopt; }
};

// Redirected mode: the bytes for standard output, a line or less at a time.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  // Nothing comes back: a sink deals with a failure itself (console/sinks.h).
  virtual void write(std::string_view bytes) = 0;
  // Bytes that give the terminal back: tried even after an earlier failure.
  virtual void write_anyway(std::string_view bytes) { write(bytes); }
};

}  // namespace vf
