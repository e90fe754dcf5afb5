#include "console/printer.h"

#include <algorithm>

#include "console/layout.h"

namespace vf {
namespace {

constexpr int kZoneWidth = 14;
constexpr int kTabStop = 8;

// Mathematical remainder: the zone and tab rules hold for x = -1 too, which
// the 8-bit column count of redirected mode reaches after 255.
int remainder(int a, int b) { return ((a % b) + b) % b; }

}  // namespace

Printer::Printer(ByteSink& sink) : sink_(&sink) {}

Printer::Printer(Screen& screen, const ConsoleGeometry& start)
    : screen_(&screen),
      width_(std::max(start.width, 1)),
      rows_(std::max(start.rows, 2)),
      row_(std::clamp(start.row, 1, rows_)),
      column_(std::clamp(start.column, 1, width_)) {
  enter_text_area();
}

// A cursor on the last row moves up into the text area, which scrolls.
void Printer::enter_text_area() {
  if (row_ > bottom_row()) {
    row_ = bottom_row();
    screen_->scroll_text_area();
  }
}

// After the screen was given away and taken back, the output goes on from
// the row the cursor is on now, in the column it had reached.
void Printer::begin_output() {
  if (!screen_) return;
  if (const std::optional<ScreenCell> at = screen_->begin_output()) {
    row_ = std::clamp(at->row, 1, rows_);
    enter_text_area();
  }
}

int Printer::column() const { return console_mode() ? column_ : count_; }

void Printer::text(std::string_view bytes, Sep sep) { item(bytes, sep); }

void Printer::integer(int64_t value, Sep sep) { item(integer_item(value), sep); }

void Printer::number(double value, Sep sep) { item(number_item(value), sep); }

// An item that does not fit in the rest of the line starts a new one, unless
// the line is still empty.
void Printer::item(std::string_view bytes, Sep sep) {
  begin_output();
  const int64_t length = static_cast<int64_t>(bytes.size());
  const bool fits = x() <= width_ && length <= width_ - x();
  if (!fits && x() > 0) line_end();
  for (char c : bytes) write_byte(static_cast<uint8_t>(c));
  separator(sep);
}

void Printer::separator(Sep sep) {
  switch (sep) {
    case Sep::Join:
      break;
    case Sep::Zone:
      zone_step();
      break;
    case Sep::End:
      line_end();
      break;
  }
}

void Printer::zone_step() {
  const int s = kZoneWidth - remainder(x(), kZoneWidth);
  if (x() <= width_ && x() + s + kZoneWidth <= width_) {
    for (int i = 0; i < s; ++i) write_byte(' ');
  } else if (x() > 0) {
    line_end();
  }
}

void Printer::tab(int n) {
  begin_output();
  const int target = n >= 1 ? (n - 1) % width_ : 0;
  if (x() > target) line_end();
  for (int spaces = target - x(); spaces > 0; --spaces) write_byte(' ');
}

void Printer::line_end() {
  if (console_mode()) {
    console_next_row();
    screen_->flush(row_, column_);
  } else {
    pending_ += "\r\n";
    count_ = 1;
    redirected_flush();
  }
}

void Printer::write_byte(uint8_t b) {
  if (console_mode())
    console_byte(b);
  else
    redirected_byte(b);
}

void Printer::flush() {
  begin_output();
  if (console_mode())
    screen_->flush(row_, column_);
  else
    redirected_flush();
}

// --- console mode ---

void Printer::console_byte(uint8_t b) {
  switch (b) {
    case 7:
      screen_->bell();
      break;
    case 9:
      // Spaces to the next tab stop. A screen narrower than one tab stop
      // never reaches one: there the tab ends with the line.
      do console_show(' ');
      while (remainder(x(), kTabStop) != 0 && (width_ >= kTabStop || column_ <= width_));
      break;
    case 10:
    case 13:
      line_end();
      break;
    case 11:
      row_ = 1;
      column_ = 1;
      break;
    case 12:
      screen_->clear_text_area();
      row_ = 1;
      column_ = 1;
      break;
    case 28:
      console_right();
      break;
    case 29:
      console_left();
      break;
    case 30:
      if (row_ > 1) --row_;
      break;
    case 31:
      if (row_ < bottom_row()) ++row_;
      break;
    default:
      console_show(b);
      break;
  }
}

// A full line (column width + 1) starts the next row before a glyph is shown.
void Printer::console_show(uint8_t b) {
  if (column_ > width_) {
    console_next_row();
    screen_->flush(row_, column_);
  }
  screen_->show(row_, column_, b);
  ++column_;
}

void Printer::console_next_row() {
  if (row_ >= bottom_row()) {
    screen_->scroll_text_area();
    row_ = bottom_row();
  } else {
    ++row_;
  }
  column_ = 1;
}

void Printer::console_right() {
  if (column_ < width_) {
    ++column_;
  } else if (row_ < bottom_row()) {
    ++row_;
    column_ = 1;
  }
}

void Printer::console_left() {
  if (column_ > 1) {
    --column_;
  } else if (row_ > 1) {
    --row_;
    column_ = width_;
  }
}

void Printer::direct(std::string_view bytes) {
  if (!console_mode()) {
    redirected_flush();
    sink_->write(bytes);
    return;
  }
  begin_output();
  for (char c : bytes) {
    const uint8_t b = static_cast<uint8_t>(c);
    if (b == 13) {
      column_ = 1;
    } else if (b == 10) {
      const int column = column_;
      console_next_row();
      column_ = column;
      screen_->flush(row_, column_);
    } else if (b == 7) {
      screen_->bell();
    } else {
      console_show(b);
    }
  }
  screen_->flush(row_, column_);
}

// --- redirected mode ---

void Printer::redirected_byte(uint8_t b) {
  switch (b) {
    case 0:
      break;
    case 10:
    case 13:
      line_end();
      break;
    case 11:
    case 12:
      pending_ += static_cast<char>(b);
      count_ = 1;
      break;
    case 9: {
      pending_ += '\t';
      const int next_stop = (x() - remainder(x(), kTabStop)) + kTabStop + 1;
      count_ = static_cast<uint8_t>(next_stop);
      break;
    }
    default:
      pending_ += static_cast<char>(b);
      ++count_;
      break;
  }
}

void Printer::redirected_flush() {
  if (pending_.empty()) return;
  sink_->write(pending_);
  pending_.clear();
}

}  // namespace vf
