#include "console/printer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "codepage/utf8.h"
#include "runtime/glyphs.h"
#include "console/layout.h"

namespace vf {
namespace {

constexpr int kZoneWidth = 14;
constexpr int kTabStop = 8;

// Below it, the characters of a charset's bytes 0x80 and above are its C1
// control characters.
constexpr char32_t kFirstGraphic = 0xA0;

// The cells a text in a charset takes on the console: a byte each, but a
// valid UTF-8 character of several bytes takes one.
int64_t cells_in(std::string_view bytes, Charset charset) {
  if (charset != Charset::Utf8) return static_cast<int64_t>(bytes.size());
  int64_t cells = 0;
  char32_t c;
  for (size_t at = 0; at < bytes.size(); ++cells)
    if (!next_utf8(bytes, at, c)) ++at;
  return cells;
}

// Mathematical remainder: the zone and tab rules hold for x = -1 too, which
// the 8-bit column count of redirected mode reaches after 255.
int remainder(int a, int b) { return ((a % b) + b) % b; }

// Redirected mode's bytes that do more than take a column: NUL (dropped),
// tab, LF, VT, FF and CR.
bool redirected_control(uint8_t b) { return b == 0 || (b >= 9 && b <= 13); }

// Whether any byte of `bytes` is one of those, tested byte by byte.
bool has_redirected_control_bytewise(const char* bytes, size_t count) {
  uint8_t control = 0;
  for (size_t i = 0; i < count; ++i) {
    const auto b = static_cast<uint8_t>(bytes[i]);
    control |= static_cast<uint8_t>((b == 0) | (static_cast<uint8_t>(b - 9) <= 13 - 9));
  }
  return control != 0;
}

// The same, eight bytes at a time: every one of those bytes is below 14, and
// (x - 14 in each byte) & ~x has a byte's top bit set only where some byte
// of x is below 14, so only such eight bytes are tested one by one.
bool has_redirected_control(std::string_view bytes) {
  constexpr uint64_t kEachByte = 0x0101010101010101;
  constexpr uint64_t kTopBits = 0x8080808080808080;
  const char* at = bytes.data();
  size_t left = bytes.size();
  for (; left >= sizeof(uint64_t); at += sizeof(uint64_t), left -= sizeof(uint64_t)) {
    uint64_t x;
    std::memcpy(&x, at, sizeof x);
    if (((x - 14 * kEachByte) & ~x & kTopBits) != 0 &&
        has_redirected_control_bytewise(at, sizeof x))
      return true;
  }
  return has_redirected_control_bytewise(at, left);
}

// How many bytes from the start of `bytes` are none of those.
size_t plain_run(std::string_view bytes) {
  size_t n = 0;
  while (n < bytes.size() && !redirected_control(static_cast<uint8_t>(bytes[n]))) ++n;
  return n;
}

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
void Printer::resume_console_output() {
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
  start_item(static_cast<int64_t>(bytes.size()));
  write_bytes(bytes);
  separator(sep);
}

void Printer::start_item(int64_t cells) {
  begin_output();
  const bool fits = x() <= width_ && cells <= width_ - x();
  if (!fits && x() > 0) line_end();
}

void Printer::text_in(std::string_view bytes, Sep sep, Charset charset) {
  if (!console_mode()) return item(bytes, sep);
  start_item(cells_in(bytes, charset));
  write_in(bytes, charset);
  separator(sep);
}

// Each byte below 0x80 as write_bytes shows it; each character above as its
// glyph in the charset.
void Printer::write_in(std::string_view bytes, Charset charset) {
  for (size_t at = 0; at < bytes.size();) {
    const auto b = static_cast<uint8_t>(bytes[at]);
    char32_t character = 0;
    if (b < 0x80) {
      console_byte(b);
    } else if (charset == Charset::Utf8) {
      if (next_utf8(bytes, at, character)) {
        console_show_character(one_column_wide(character) ? character : U'?');
        continue;
      }
      console_show(b);
    } else if (const std::optional<char32_t> c = character_of(charset, b);
               c && *c >= kFirstGraphic) {
      console_show_character(*c);
    } else {
      console_show(b);  // undefined, or a control character: the byte's own glyph
    }
    ++at;
  }
}

void Printer::console_show_character(char32_t character) {
  if (character < 0x80) return console_show(static_cast<uint8_t>(character));
  if (column_ > width_) {
    console_next_row();
    screen_->flush(row_, column_);
  }
  screen_->show_character(row_, column_, character);
  ++column_;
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
    write_spaces(s);
  } else if (x() > 0) {
    line_end();
  }
}

void Printer::tab(int n) {
  begin_output();
  const int target = n >= 1 ? (n - 1) % width_ : 0;
  if (x() > target) line_end();
  write_spaces(target - x());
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

void Printer::write_bytes(std::string_view bytes) {
  if (bytes.empty()) return;
  if (!console_mode()) return redirected_bytes(bytes);
  for (char c : bytes) console_byte(static_cast<uint8_t>(c));
}

void Printer::write_spaces(int count) {
  if (count <= 0) return;
  if (!console_mode()) return redirected_spaces(count);
  for (int i = 0; i < count; ++i) console_byte(' ');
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

// Bytes that only advance the column count go into the line as a run;
// an item without any other byte, as nearly every item is, as one.
void Printer::redirected_bytes(std::string_view bytes) {
  if (!has_redirected_control(bytes)) {
    pending_.append(bytes);
    count_ = static_cast<uint8_t>(count_ + bytes.size());  // wraps as byte by byte
    return;
  }
  for (;;) {
    const size_t plain = plain_run(bytes);
    pending_.append(bytes.substr(0, plain));
    count_ = static_cast<uint8_t>(count_ + plain);  // wraps as byte by byte
    if (plain == bytes.size()) return;
    redirected_byte(static_cast<uint8_t>(bytes[plain]));
    bytes.remove_prefix(plain + 1);
  }
}

void Printer::redirected_spaces(int count) {
  pending_.append(static_cast<size_t>(count), ' ');
  count_ = static_cast<uint8_t>(count_ + count);
}

void Printer::redirected_flush() {
  if (pending_.empty()) return;
  sink_->write(pending_);
  pending_.clear();
}

}  // namespace vf
