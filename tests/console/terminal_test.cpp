// The terminal driver: the byte stream it sends, its settings, its start-up probe.
#include "console/terminal.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "runtime/glyphs.h"
#include "console/printer.h"
#include "recording.h"

namespace {

using vf::ConsoleGeometry;
using vf::Printer;
using vf::Sep;
using vf::Terminal;
using vftest::RecordingSink;

// The only bytes below 32 the driver may send: its own sequences and the bell.
::testing::AssertionResult only_own_control_sequences(const std::string& stream) {
  // The alternatives are cursor position, set scrolling region, reset region, erase line and ESC
  // D, which moves down a row and scrolls at the region's bottom. The ^ ties a match to the ESC
  // under test, so a sequence later in the text cannot excuse it.
  static const std::regex own("^\x1b(\\[[0-9]+;[0-9]+H|\\[[0-9]+;[0-9]+r|\\[r|\\[2K|D)");
  for (size_t i = 0; i < stream.size(); ++i) {
    const unsigned char b = static_cast<unsigned char>(stream[i]);
    if (b == 0x1b) {
      std::smatch m;
      const std::string rest = stream.substr(i, 16);
      if (!std::regex_search(rest, m, own))
        return ::testing::AssertionFailure() << "foreign sequence at " << i << ": " << rest;
      // The loop's own ++i steps over the last byte: for ESC [2;1H, six bytes long, i moves on by
      // five here and by one there.
      i += m.length() - 1;
    } else if ((b < 32 && b != 7) || b == 127) {
      return ::testing::AssertionFailure() << "raw byte " << int(b) << " at " << i;
    }
  }
  return ::testing::AssertionSuccess();
}

// Members are built in declaration order, so the sink must come first, then the terminal that
// writes to it, then the printer that draws on the terminal. The flush makes the start-up sequence
// the first recorded write, which tests either check or clear.
struct Driven {
  explicit Driven(ConsoleGeometry g = {80, 25, 1, 1}) : terminal(sink, g), printer(terminal, g) {
    printer.flush();
  }
  RecordingSink sink;
  Terminal terminal;
  Printer printer;
};

// Of 25 rows the region takes 1 to 24 and leaves the last one out. The three writes are the
// start-up, the line "abc" and the first end(); a second end() adds nothing.
TEST(Terminal, ScrollingRegionForTheRunAndBackAtTheEnd) {
  Driven d({80, 25, 7, 3});
  ASSERT_EQ(d.sink.writes.size(), 1u);
  EXPECT_EQ(d.sink.writes[0], "\x1b[1;24r\x1b[7;3H");
  d.printer.text("abc", Sep::End);
  d.terminal.end();
  EXPECT_EQ(d.sink.writes.back(), "\x1b[r\x1b[8;1H");  // the cursor where the output left it
  d.terminal.end();
  EXPECT_EQ(d.sink.writes.back(), "\x1b[r\x1b[8;1H");
  EXPECT_EQ(d.sink.writes.size(), 3u);
}

TEST(Terminal, StartOnTheLastRowScrollsTheRegionFirst) {
  Driven d({80, 25, 25, 1});
  // Row 25 lies outside the region 1 to 24, so the cursor goes to row 24 and ESC D scrolls a free
  // row in. The literal is split because D is a hex digit and would be read as part of \x1b.
  EXPECT_EQ(d.sink.writes[0], "\x1b[1;24r\x1b[24;1H\x1b" "D");
}

TEST(Terminal, OneWritePerLine) {
  Driven d;
  d.sink.writes.clear();
  d.printer.text("Scanning ", Sep::Join);
  d.printer.text("D:\\MAIL\\", Sep::Join);
  d.printer.text(" ...", Sep::End);
  d.printer.text("", Sep::End);
  ASSERT_EQ(d.sink.writes.size(), 2u);
  // A line ends with a cursor position, not CR LF, so even the empty line below is a write of its
  // own.
  EXPECT_EQ(d.sink.writes[0], "Scanning D:\\MAIL\\ ...\x1b[2;1H");
  EXPECT_EQ(d.sink.writes[1], "\x1b[3;1H");
}

TEST(Terminal, TextBytesAreShownAsGlyphsNeverSentRaw) {
  Driven d;
  std::string hostile = "A\x01\x1b[31mB\x7f\x80\xdb";
  // The NUL is appended as a one-character string because a plain literal would end at it.
  hostile += std::string(1, '\0') + "\x08\x1b]0;owned\x07";
  d.printer.text(hostile, Sep::End);
  const std::string stream = d.sink.bytes();
  EXPECT_TRUE(only_own_control_sequences(stream));
  EXPECT_NE(stream.find("A\u263a"), std::string::npos) << stream;
  // ESC shows as an arrow in column 3, the cursor is then placed at column 4, and "[31m" follows
  // as ordinary text. That placement keeps the text from joining an ESC into a colour command.
  EXPECT_NE(stream.find("\u2190\x1b[1;4H[31mB"), std::string::npos) << stream;
  EXPECT_NE(stream.find("\u2302"), std::string::npos);
  EXPECT_NE(stream.find("\u00c7"), std::string::npos);
  EXPECT_NE(stream.find("\u2588"), std::string::npos);
  EXPECT_NE(stream.find("\u25d8"), std::string::npos);  // 8 is shown, not a backspace
  EXPECT_EQ(stream.find("\x1b]"), std::string::npos);
  EXPECT_NE(stream.find('\a'), std::string::npos);  // the bell in the text rings
}

TEST(Terminal, CursorIsPlacedAfterAnythingButAnAsciiGlyph) {
  Driven d;
  d.sink.writes.clear();
  d.printer.text("a\xdb" "b", Sep::Join);
  d.printer.flush();
  // The block fills column 2, so b is placed at column 3 explicitly; the position does not depend
  // on how wide the terminal draws the glyph.
  EXPECT_EQ(d.sink.bytes(), "a\u2588\x1b[1;3Hb");
  d.sink.writes.clear();
  Driven narrow({10, 5, 1, 1});
  narrow.sink.writes.clear();
  narrow.printer.text("0123456789ab", Sep::End);  // never left to the terminal's wrap
  EXPECT_EQ(narrow.sink.bytes(), "0123456789\x1b[2;1Hab\x1b[3;1H");
}

// With four rows the region is 1 to 3. Each of these is erased by itself, since erasing the whole
// screen would take row 4 too, and the cursor ends at the top left.
TEST(Terminal, ClearLeavesTheLastRowAlone) {
  Driven d({20, 4, 2, 1});
  d.sink.writes.clear();
  d.printer.text("\x0c", Sep::Join);
  d.printer.flush();
  EXPECT_EQ(d.sink.bytes(), "\x1b[1;1H\x1b[2K\x1b[2;1H\x1b[2K\x1b[3;1H\x1b[2K\x1b[1;1H");
}

TEST(Glyphs, CodePage437AsUtf8) {
  const struct {
    int code;
    const char* utf8;
  } cases[] = {
      {0, " "},        {1, "\u263a"},  {8, "\u25d8"},  {27, "\u2190"}, {32, " "},
      {65, "A"},       {126, "~"},     {127, "\u2302"}, {128, "\u00c7"}, {0xb3, "\u2502"},
      {0xdb, "\u2588"}, {0xe1, "\u00df"}, {0xff, "\u00a0"},
  };
  for (const auto& c : cases) EXPECT_EQ(vf::glyph_utf8(static_cast<uint8_t>(c.code)), c.utf8)
      << c.code;
  // The first byte is enough to rule out control codes: it is either printable ASCII or the lead
  // byte of a longer UTF-8 glyph. The ASSERT must come before g[0] is read.
  for (int code = 0; code < 256; ++code) {
    const std::string_view g = vf::glyph_utf8(static_cast<uint8_t>(code));
    ASSERT_FALSE(g.empty());
    EXPECT_GE(static_cast<unsigned char>(g[0]), 32) << code;
    EXPECT_NE(static_cast<unsigned char>(g[0]), 127) << code;
  }
}

// --- settings and signals, on a pseudo-terminal ---

struct Pty {
  Pty() {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    if (openpty(&master, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  int master = -1;
  int slave = -1;
};

// Compares field by field, as the bytes of a whole struct could differ in padding. Line speeds are
// not compared.
bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST(RawInput, RestoresTheSettingsExactly) {
  Pty pty;
  termios before;
  ASSERT_EQ(tcgetattr(pty.slave, &before), 0);
  {
    // The inner scope ends raw mode through the destructor, before the settings are read again.
    vf::RawInput raw(pty.slave, 1, 0);
    ASSERT_TRUE(raw.active());
    termios during;
    tcgetattr(pty.slave, &during);
    EXPECT_EQ(during.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(during.c_cc[VMIN], 1);
  }
  termios after;
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(same_modes(before, after));

  vf::RawInput raw(pty.slave, 0, 0);  // a signal arrives while input is raw
  // The call gets no descriptor or settings, so it relies on what the live RawInput has
  // registered. raw is still in scope here, so its destructor cannot be what restored them.
  vf::terminal_restore_from_signal();
  tcgetattr(pty.slave, &after);
  EXPECT_TRUE(same_modes(before, after));
}

TEST(Terminal, SignalRestoreWritesTheEndOfTheScrollingRegion) {
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  vf::terminal_open_for_signals(fds[1]);  // the handler's own descriptor, as a session opens it
  RecordingSink sink;
  {
    // Normal output goes to the sink, so the pipe holds just what the signal path writes.
    Terminal terminal(sink, {80, 25, 1, 1}, fds[1]);
    Printer printer(terminal, {80, 25, 1, 1});
    printer.text("Scanning", Sep::End);
    printer.text("ab", Sep::Join);
    printer.flush();
    vf::terminal_restore_from_signal();
    char buf[64];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    // 0x18 is CAN, which makes a terminal drop a half-received escape sequence. The cursor is at
    // row 2, column 3: one line ended, then "ab".
    EXPECT_EQ(std::string(buf, n > 0 ? n : 0), "\x18\x1b[r\x1b[2;3H");
  }
  vf::terminal_restore_from_signal();  // the run's own end already gave it back
  // The write end is still open, so a blocking read on the empty pipe would hang instead of
  // returning -1.
  fcntl(fds[0], F_SETFL, O_NONBLOCK);
  char buf[8];
  EXPECT_EQ(read(fds[0], buf, sizeof buf), -1);
  vf::terminal_close_for_signals();
  close(fds[0]);
  close(fds[1]);
}

// The probe runs in a child whose controlling terminal is the pty, as a
// foreground job; the parent plays the terminal.
ConsoleGeometry probe_as_terminal_answers(const std::string& answer) {
  Pty pty;
  int result[2];
  if (pipe(result) != 0) throw std::runtime_error("pipe");
  const pid_t child = fork();
  if (child == 0) {
    // TIOCSCTTY needs a session leader without a controlling terminal, which setsid makes of the
    // child.
    setsid();
    ioctl(pty.slave, TIOCSCTTY, 0);
    const ConsoleGeometry g = vf::probe_terminal(pty.slave);
    const int values[4] = {g.width, g.rows, g.row, g.column};
    (void)!write(result[1], values, sizeof values);
    // _exit skips the exit handlers and stdio buffers copied from the test process.
    _exit(0);
  }
  // Without this, a child that died before writing would leave the read below waiting forever, as
  // the parent itself would hold the write end open.
  close(result[1]);
  std::string asked;
  pollfd p{pty.master, POLLIN, 0};
  // The query may arrive in pieces, so the bytes are gathered until it is whole; a silence of two
  // seconds ends the wait.
  while (asked.find("\x1b[6n") == std::string::npos && poll(&p, 1, 2000) > 0) {
    char buf[64];
    const ssize_t n = read(pty.master, buf, sizeof buf);
    if (n <= 0) break;
    asked.append(buf, static_cast<size_t>(n));
  }
  // EXPECT, because ASSERT can be used only in functions that return void.
  EXPECT_NE(asked.find("\x1b[6n"), std::string::npos);
  if (!answer.empty()) (void)!write(pty.master, answer.data(), answer.size());
  int values[4] = {0, 0, 0, 0};
  EXPECT_EQ(read(result[0], values, sizeof values), static_cast<ssize_t>(sizeof values));
  close(result[0]);
  int status = 0;
  waitpid(child, &status, 0);
  return {values[0], values[1], values[2], values[3]};
}

TEST(ProbeTerminal, SizeAndCursorFromTheTerminal) {
  // Typed text and an arrow key come ahead of the reply, so the probe has to find the reply among
  // other input. The reply gives row 12, then column 34; the size comes from the pty.
  const ConsoleGeometry g = probe_as_terminal_answers("typed\x1b[A\x1b[12;34R");
  EXPECT_EQ(g.width, 100);
  EXPECT_EQ(g.rows, 30);
  EXPECT_EQ(g.row, 12);
  EXPECT_EQ(g.column, 34);
}

// The last row is the cautious guess: a Terminal started there scrolls its region first, so it
// does not write over text already on the screen.
TEST(ProbeTerminal, NoAnswerMeansColumnOneOfTheLastRow) {
  const ConsoleGeometry g = probe_as_terminal_answers("");
  EXPECT_EQ(g.rows, 30);
  EXPECT_EQ(g.row, 30);
  EXPECT_EQ(g.column, 1);
}

}  // namespace
