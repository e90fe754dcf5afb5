#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <optional>

#include "console/sinks.h"
#include "runtime/glyphs.h"
#include "runtime/host.h"
#include "runtime/writes.h"

namespace vf {
namespace {

constexpr int kDefaultWidth = 80;
constexpr int kDefaultRows = 25;
constexpr int kReplyTimeoutMs = 300;

// What a fatal signal must undo, kept where a handler can reach it without
// allocating: the settings a RawInput replaced, and the bytes that end the
// scrolling region (two slots, so one is complete while the other is made).
termios g_saved_modes;
termios g_raw_modes;  // what the RawInput set, to set again after a stop
volatile sig_atomic_t g_modes_fd = -1;

struct RestoreBytes {
  char bytes[48];
  size_t length;
};
RestoreBytes g_restore[2];
volatile sig_atomic_t g_restore_slot = -1;
// The terminal opened anew, non-blocking, for the handlers to write to.
volatile sig_atomic_t g_signal_write_fd = -1;
// Set when a stop gave the screen of the run away; the next output takes it back.
volatile sig_atomic_t g_screen_given_away = 0;

// CAN first: it cancels a control sequence a signal may have cut in half.
// Resetting the scrolling region homes the cursor, so it is placed again.
int format_restore(char* buf, size_t size, int row, int column) {
  return std::snprintf(buf, size, "\x18\x1b[r\x1b[%d;%dH", row, column);
}

bool stop_waiting() {
  sigset_t waiting;
  return sigpending(&waiting) == 0 && sigismember(&waiting, SIGTSTP) == 1;
}

std::string cursor_to(int row, int column) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "\x1b[%d;%dH", row, column);
  return buf;
}

// Finds the cursor position report ESC [ row ; column R in the bytes the
// terminal sends; keys typed ahead of it are passed over.
class ReplyParser {
 public:
  bool feed(char c) {
    switch (state_) {
      case State::Idle:
        if (c == '\x1b') state_ = State::Escape;
        break;
      case State::Escape:
        state_ = c == '[' ? State::Row : State::Idle;
        number_[0] = number_[1] = 0;
        break;
      case State::Row:
      case State::Column: {
        const int which = state_ == State::Row ? 0 : 1;
        if (c >= '0' && c <= '9') {
          number_[which] = std::min(number_[which] * 10 + (c - '0'), 99999);
        } else if (c == ';' && state_ == State::Row) {
          state_ = State::Column;
        } else if (c == 'R' && state_ == State::Column) {
          state_ = State::Idle;
          return number_[0] > 0 && number_[1] > 0;
        } else {
          state_ = c == '\x1b' ? State::Escape : State::Idle;
        }
        break;
      }
    }
    return false;
  }
  ScreenCell cell() const { return {number_[0], number_[1]}; }

 private:
  enum class State { Idle, Escape, Row, Column };
  State state_ = State::Idle;
  int number_[2] = {0, 0};
};

int64_t now_ms() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

std::optional<ScreenCell> ask_cursor(int tty) {
  RawInput raw(tty, 0, 0);
  if (!raw.active() || write_fully(tty, "\x1b[6n") != 0) return std::nullopt;
  ReplyParser parser;
  const int64_t deadline = now_ms() + kReplyTimeoutMs;
  for (;;) {
    const int64_t left = deadline - now_ms();
    if (left <= 0) return std::nullopt;
    pollfd p{tty, POLLIN, 0};
    const int ready = host::host().poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return std::nullopt;
    char buf[64];
    const ssize_t n = host::host().read(tty, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    for (ssize_t i = 0; i < n; ++i)
      if (parser.feed(buf[i])) return parser.cell();
  }
}

// The reply comes on the input side of the terminal that output goes to.
// Only the foreground job asks: reading the terminal from the background
// would stop the run.
std::optional<ScreenCell> query_cursor(int fd) {
  char name[256];
  if (ttyname_r(fd, name, sizeof name) != 0) return std::nullopt;
  const int tty = host::host().openat(AT_FDCWD, name, O_RDWR | O_NOCTTY | O_CLOEXEC, 0);
  if (tty < 0) return std::nullopt;
  std::optional<ScreenCell> at;
  pid_t foreground = 0;
  if (host::host().ioctl(tty, TIOCGPGRP, &foreground) == 0 && foreground == getpgrp())
    at = ask_cursor(tty);
  host::host().close(tty);
  return at;
}

}  // namespace

bool is_terminal(int fd) {
  termios modes;
  return host::host().tcgetattr(fd, &modes) == 0;
}

ConsoleGeometry probe_terminal(int fd) {
  ConsoleGeometry g;
  g.width = kDefaultWidth;
  g.rows = kDefaultRows;
  winsize ws{};
  if (host::host().ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    g.width = ws.ws_col;
    g.rows = ws.ws_row;
  }
  g.row = g.rows;
  g.column = 1;
  if (std::optional<ScreenCell> at = query_cursor(fd)) {
    g.row = std::clamp(at->row, 1, g.rows);
    g.column = std::clamp(at->column, 1, g.width);
  }
  return g;
}

// --- Terminal ---

Terminal::Terminal(ByteSink& out, const ConsoleGeometry& geometry, int signal_fd)
    : out_(out),
      width_(std::max(geometry.width, 1)),
      bottom_row_(std::max(geometry.rows, 2) - 1),
      signal_fd_(signal_fd),
      row_(std::clamp(geometry.row, 1, bottom_row_ + 1)),
      column_(std::clamp(geometry.column, 1, width_)) {
  at_row_ = row_;
  at_column_ = column_;
  if (signal_fd_ >= 0) hold_stops();
  publish_restore();
  pending_ = "\x1b[1;" + std::to_string(bottom_row_) + "r";  // homes the cursor
  cursor_known_ = false;
}

Terminal::~Terminal() { end(); }

void Terminal::place_cursor(int row, int column) {
  if (cursor_known_ && row == row_ && column == column_) return;
  pending_ += cursor_to(row, column);
  row_ = row;
  column_ = column;
  cursor_known_ = true;
}

// After an ASCII glyph the terminal cursor is known to be one cell on (past
// the last column it waits to wrap, a cell never asked for, so the next
// glyph places it). After any other glyph it is placed again, whatever width
// the terminal gave that glyph.
void Terminal::show(int row, int column, uint8_t code) {
  place_cursor(row, column);
  const std::string_view glyph = glyph_utf8(code);
  pending_ += glyph;
  if (glyph.size() == 1)
    ++column_;
  else
    cursor_known_ = false;
}

// Index on the bottom row of the scrolling region scrolls the region alone.
void Terminal::scroll_text_area() {
  place_cursor(bottom_row_, 1);
  pending_ += "\x1b" "D";
}

void Terminal::clear_text_area() {
  for (int row = 1; row <= bottom_row_; ++row) {
    place_cursor(row, 1);
    pending_ += "\x1b[2K";
  }
}

void Terminal::bell() { pending_ += '\a'; }

void Terminal::flush(int row, int column) {
  // The suspend key is echoed ("^Z") where the cursor stands: when it was
  // pressed while this output waited, the output is placed again first.
  if (holding_ && stop_waiting() && !pending_.empty())
    pending_.insert(0, cursor_to(at_row_, at_column_));
  place_cursor(row, std::min(column, width_));
  at_row_ = row_;
  at_column_ = column_;
  if (!pending_.empty()) {
    out_.write(pending_);
    pending_.clear();
  }
  publish_restore();
  release_stops();
}

void Terminal::end() {
  if (ended_) return;
  ended_ = true;
  if (signal_fd_ >= 0) {
    g_restore_slot = -1;
    if (g_screen_given_away) {  // given back already; the cursor is where the shell left it
      g_screen_given_away = 0;
      pending_.clear();
      release_stops();
      return;
    }
  }
  pending_ += "\x1b[r";
  cursor_known_ = false;
  place_cursor(at_row_, at_column_);
  out_.write_anyway(pending_);
  pending_.clear();
  release_stops();
}

std::optional<ScreenCell> Terminal::begin_output() {
  if (signal_fd_ < 0) return std::nullopt;
  hold_stops();
  if (!g_screen_given_away) return std::nullopt;
  g_screen_given_away = 0;
  return take_back();
}

// The shell has written below the output meanwhile: the cursor is asked for
// again (the last row when the terminal does not say), and the scrolling
// region is set again.
ScreenCell Terminal::take_back() {
  const int rows = bottom_row_ + 1;
  ScreenCell at{rows, 1};
  if (std::optional<ScreenCell> cell = query_cursor(signal_fd_))
    at = {std::clamp(cell->row, 1, rows), std::clamp(cell->column, 1, width_)};
  pending_ += "\x1b[1;" + std::to_string(bottom_row_) + "r";  // homes the cursor
  cursor_known_ = false;
  at_row_ = at.row;
  at_column_ = at.column;
  publish_restore();
  return at;
}

// While output is pending, a stop signal waits: the screen is given away
// only between two flushes, with the cursor where the last one left it.
void Terminal::hold_stops() {
  if (holding_) return;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_BLOCK, &stop, nullptr);
  holding_ = true;
}

void Terminal::release_stops() {
  if (!holding_) return;
  holding_ = false;
  sigset_t stop;
  sigemptyset(&stop);
  sigaddset(&stop, SIGTSTP);
  sigprocmask(SIG_UNBLOCK, &stop, nullptr);
}

void Terminal::publish_restore() const {
  if (signal_fd_ < 0) return;
  const int slot = g_restore_slot == 0 ? 1 : 0;
  RestoreBytes& r = g_restore[slot];
  const int n = format_restore(r.bytes, sizeof r.bytes, at_row_, at_column_);
  r.length = n > 0 ? std::min(static_cast<size_t>(n), sizeof r.bytes - 1) : 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_restore_slot = slot;
}

// --- RawInput ---

RawInput::RawInput(int fd, cc_t min_bytes, cc_t tenths) : fd_(fd) {
  termios modes;
  if (host::host().tcgetattr(fd, &modes) != 0) return;
  g_saved_modes = modes;
  modes.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
  modes.c_cc[VMIN] = min_bytes;
  modes.c_cc[VTIME] = tenths;
  g_raw_modes = modes;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  g_modes_fd = fd;
  if (host::host().tcsetattr(fd, TCSANOW, &modes) != 0) {
    g_modes_fd = -1;
    return;
  }
  active_ = true;
}

RawInput::~RawInput() {
  if (!active_) return;
  host::host().tcsetattr(fd_, TCSANOW, &g_saved_modes);
  g_modes_fd = -1;
}

// A screen given away for a stop and not taken back since is the shell's:
// its cursor is not moved again.
void terminal_restore_from_signal() {
  const int modes_fd = g_modes_fd;
  if (modes_fd >= 0) tcsetattr(modes_fd, TCSANOW, &g_saved_modes);
  const int slot = g_restore_slot;
  if (slot < 0 || g_screen_given_away) return;
  const int fd = g_signal_write_fd;
  if (fd < 0) return;
  const RestoreBytes& r = g_restore[slot];
  [[maybe_unused]] ssize_t ignored = write(fd, r.bytes, r.length);  // EAGAIN: dropped
}

void terminal_open_for_signals(int fd) {
  terminal_close_for_signals();
  char path[32];
  std::snprintf(path, sizeof path, "/proc/self/fd/%d", fd);
  g_signal_write_fd =
      host::host().openat(AT_FDCWD, path, O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0);
}

void terminal_close_for_signals() {
  const int fd = g_signal_write_fd;
  if (fd < 0) return;
  g_signal_write_fd = -1;
  host::host().close(fd);
}

void terminal_give_back_for_stop() {
  terminal_restore_from_signal();
  if (g_restore_slot >= 0) g_screen_given_away = 1;
}

void terminal_resume_after_stop() {
  const int modes_fd = g_modes_fd;
  if (modes_fd >= 0) tcsetattr(modes_fd, TCSANOW, &g_raw_modes);
}

}  // namespace vf
