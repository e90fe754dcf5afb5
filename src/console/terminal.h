// Console mode on a Linux terminal (xterm-compatible control sequences).
//
// The text area is made the terminal's scrolling region (rows 1 to rows - 1)
// for the run, so a line end on its bottom row scrolls it and never the last
// row. The printer tracks row and column itself; the terminal cursor is
// placed explicitly wherever the terminal's own wrapping could differ. Every
// byte of a text is shown as its glyph, never passed on raw.
#pragma once

#include <termios.h>

#include <string>

#include "console/printer.h"
#include "console/screen.h"

namespace vf {

// Whether `fd` is a terminal: its modes can be read.
bool is_terminal(int fd);

// The size and the cursor of the terminal on `fd`: the window size (80 x 25
// when it does not say), and the cursor as the terminal reports it (column 1
// of the last row when it does not answer in time).
ConsoleGeometry probe_terminal(int fd);

class Terminal final : public Screen {
 public:
  // Control sequences go to `out`. When `signal_fd` is a descriptor, the
  // sequence that gives the terminal back is kept ready for
  // terminal_restore_from_signal, to be written there.
  Terminal(ByteSink& out, const ConsoleGeometry& geometry, int signal_fd = -1);
  Terminal(const Terminal&) = delete;
  Terminal& operator=(const Terminal&) = delete;
  ~Terminal() override;

  void show(int row, int column, uint8_t code) override;
  void scroll_text_area() override;
  void clear_text_area() override;
  void bell() override;
  void flush(int row, int column) override;
  std::optional<ScreenCell> begin_output() override;

  // The whole screen scrolls again; the cursor stays where the output left
  // it. Once only; later calls do nothing.
  void end();

 private:
  void place_cursor(int row, int column);
  void publish_restore() const;
  ScreenCell take_back();
  void hold_stops();
  void release_stops();

  ByteSink& out_;
  int width_;
  int bottom_row_;
  int signal_fd_;
  std::string pending_;
  bool cursor_known_ = false;
  int row_ = 1;  // the terminal cursor, when known
  int column_ = 1;
  int at_row_ = 1;  // where the last flush left the cursor
  int at_column_ = 1;
  bool ended_ = false;
  bool holding_ = false;  // a stop signal waits until the next flush
};

// A terminal's input read byte by byte without echo for as long as this
// lives; its settings are restored exactly afterwards (also from a signal).
class RawInput {
 public:
  // `min_bytes` and `tenths` as VMIN and VTIME.
  RawInput(int fd, cc_t min_bytes, cc_t tenths);
  RawInput(const RawInput&) = delete;
  RawInput& operator=(const RawInput&) = delete;
  ~RawInput();
  bool active() const { return active_; }

 private:
  int fd_;
  bool active_ = false;
};

// The descriptor a signal handler writes through: the terminal of `fd`
// opened anew (through /proc/self/fd, which names that very terminal) with
// O_NONBLOCK, so that a terminal that stopped reading (Ctrl-S) never holds
// the handler; the descriptor the shell shares stays as it is. Without it
// the handler writes nothing.
void terminal_open_for_signals(int fd);
void terminal_close_for_signals();

// For a handler of a fatal signal: puts back the terminal settings that a
// RawInput changed (TCSANOW: nothing waits for output to drain) and writes
// the sequence that ends the scrolling region, or drops it when the write
// would block. Async-signal-safe: it calls Linux itself, never the host seam.
void terminal_restore_from_signal();

// For the handler of a stop signal, just before the run stops: as
// terminal_restore_from_signal, and the terminal of the run remembers that
// it gave its screen away. Async-signal-safe.
void terminal_give_back_for_stop();

// For the same handler once the run continues: the settings a RawInput had
// made are made again. The screen is taken back by the next output (the
// printer asks Screen::begin_output). Async-signal-safe.
void terminal_resume_after_stop();

}  // namespace vf
