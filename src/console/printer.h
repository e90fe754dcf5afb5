// The rendering of print lists into characters, for both output modes.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "codepage/charset.h"
#include "console/screen.h"
#include "console/separator.h"

namespace vf {

// Console geometry at the start of the run: screen size and cursor, 1-based.
struct ConsoleGeometry {
  int width = 80;
  int rows = 25;
  int row = 25;
  int column = 1;
};

class Printer {
 public:
  static constexpr int kPresetWidth = 80;

  // Redirected mode: bytes to `sink`, column count 1.
  explicit Printer(ByteSink& sink);
  // Console mode on `screen`; a cursor on the last row moves one row up and
  // the text area scrolls before anything is shown.
  Printer(Screen& screen, const ConsoleGeometry& start);

  void text(std::string_view bytes, Sep sep);
  // A text in `charset`: in console mode every byte below 0x80 as text()
  // shows it, above it the charset's glyph (a UTF-8 character in one cell,
  // '?' when it is not one column wide) where the charset has one that is no
  // control character, else the byte's own glyph; redirected, as text().
  void text_in(std::string_view bytes, Sep sep, Charset charset);
  void integer(int64_t value, Sep sep);
  void number(double value, Sep sep);
  void tab(int n);
  // Bytes written as the console output service writes them, outside the
  // print-list rules: CR to column 1, LF one row down, the bell, glyphs.
  void direct(std::string_view bytes);
  // Hands everything rendered so far to the output.
  void flush();

  bool console_mode() const { return screen_ != nullptr; }
  int width() const { return width_; }
  int column() const;  // the output column, 1-based
  int row() const { return row_; }

 private:
  int x() const { return column() - 1; }
  // Before anything is shown: in console mode the screen may have been given
  // away and taken back since (every item asks, so the test is inline).
  void begin_output() {
    if (screen_) resume_console_output();
  }
  void resume_console_output();
  void enter_text_area();
  void item(std::string_view bytes, Sep sep);
  void start_item(int64_t cells);
  void write_in(std::string_view bytes, Charset charset);
  void console_show_character(char32_t character);
  void separator(Sep sep);
  void zone_step();
  void line_end();
  void write_bytes(std::string_view bytes);
  void write_spaces(int count);

  void console_byte(uint8_t b);
  void console_show(uint8_t b);
  void console_next_row();
  void console_right();
  void console_left();
  int bottom_row() const { return rows_ - 1; }

  void redirected_byte(uint8_t b);
  void redirected_bytes(std::string_view bytes);
  void redirected_spaces(int count);
  void redirected_flush();

  Screen* screen_ = nullptr;
  ByteSink* sink_ = nullptr;
  int width_ = kPresetWidth;
  int rows_ = 25;
  int row_ = 1;
  int column_ = 1;       // console mode: 1 to width + 1
  uint8_t count_ = 1;    // redirected mode: wraps after 255 to 0
  std::string pending_;  // redirected mode: the bytes of the line so far
};

// The printer of the run, as console_start set it up (redirected mode on
// standard output before that).
Printer& run_printer();

}  // namespace vf
