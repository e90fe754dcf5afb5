// What a sysop sees on a terminal: the built vornafel in tmux panes, screen
// rows, cursor, exit status and the bytes the pane received.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "support/harness.h"
#include "tmux_pane.h"

namespace {

using vftest::make_dir;
using vftest::message_file;
using vftest::PaneRun;
using vftest::TempDir;
using vftest::TmuxPane;
using vftest::write_file;

using TerminalScreen = vftest::TmuxTest;  // skipped without tmux

const char kClear[] = "printf '\\033[H\\033[2J'";
const std::string kNotice = std::string(14, ' ') + "** No Files **";

std::string join(const std::vector<std::string>& rows) {
  std::string s;
  for (const std::string& r : rows) s += r + "\n";
  return s;
}

// `line` as a terminal `width` columns wide shows it: a row per `width`
// bytes, without the trailing spaces a pane's rows never show.
std::vector<std::string> wrapped(const std::string& line, size_t width = 80) {
  std::vector<std::string> rows;
  for (size_t at = 0; at < line.size(); at += width) {
    std::string row = line.substr(at, width);
    row.erase(row.find_last_not_of(' ') + 1);
    rows.push_back(row);
  }
  return rows;
}

// The whole pane: `rows` from the top, blank rows below them.
void expect_screen(TmuxPane& pane, std::vector<std::string> rows, size_t height) {
  rows.resize(height);
  EXPECT_EQ(join(pane.screen()), join(rows));
}

using Cursor = std::pair<int, int>;  // row, column

// After `seq 1 30` in a 25-row pane whose scrolling region is the whole
// screen again: 7 to 30 on rows 1 to 24, the cursor on the last row.
void expect_whole_screen_scrolled(TmuxPane& pane) {
  std::vector<std::string> rows;
  for (int n = 7; n <= 30; ++n) rows.push_back(std::to_string(n));
  expect_screen(pane, rows, 25);
  EXPECT_EQ(pane.cursor(), Cursor(25, 1));
}

// Area A holds a message of a listed sender and one of another; B is missing.
void two_areas(const TempDir& dir) {
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nPATH:B\r\nNAME:John Smith\r\n");
  make_dir(dir / "A");
  write_file(dir / "A/17.MSG", message_file("John Smith"));
  write_file(dir / "A/18.MSG", message_file("Somebody Else"));
}

const std::vector<std::string> kTwoAreasOutput = {
    "",
    "Scanning A\\ ...",
    "",
    "Killed message # 17    from: John Smith",
    "",
    "",
    "Total of 1 messages deleted from A\\",
    "",
    "",
    "Scanning B\\ ...",
    "",
    "",
    kNotice,
    "",
    "",
    "Total of 0 messages deleted from B\\",
    "",
    "",
    " 1 Messages Deleted",
};

// Standard error is the pane too: its line is held back and written below
// the report once the terminal is given back.
const char kAreaBLine[] = "vornafel: area B\\: No such file or directory";

TEST_F(TerminalScreen, TwoAreasFromAClearedScreen) {
  TempDir dir;
  two_areas(dir);
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
  std::vector<std::string> rows = kTwoAreasOutput;
  rows.push_back(kAreaBLine);
  expect_screen(pane, rows, 25);
  EXPECT_EQ(pane.cursor(), Cursor(21, 1));
  EXPECT_NE(pane.received().find('\a'), std::string::npos) << "no bell for ** No Files **";
}

TEST_F(TerminalScreen, StartOnTheLastRowScrollsTheTextAreaFirst) {
  TempDir dir;
  two_areas(dir);
  TmuxPane pane(dir, 80, 25, {std::string(kClear) + "; seq 1 30", "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
  std::vector<std::string> rows = {"27", "28", "29", "30"};
  rows.insert(rows.end(), kTwoAreasOutput.begin(), kTwoAreasOutput.end());
  rows.push_back(kAreaBLine);
  expect_screen(pane, rows, 25);
  EXPECT_EQ(pane.cursor(), Cursor(25, 1));
}

// 60 x 15: three areas print 28 lines, more than the text area holds.
TEST_F(TerminalScreen, ScrollingLeavesTheLastRowAsItWas) {
  TempDir dir;
  two_areas(dir);
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nPATH:B\r\nPATH:C\r\nNAME:John Smith\r\n");
  // Standard error to a file: the lines held back would scroll the screen after the run.
  TmuxPane pane(dir, 60, 15,
                {"printf '\\033[H\\033[2J\\033[15;1HLAST ROW KEPT\\033[1;1H'", "2>err.txt", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
  std::vector<std::string> lines(kTwoAreasOutput.begin(), kTwoAreasOutput.end() - 2);
  for (const char* missing : {"C"}) {
    for (std::string line : std::vector<std::string>{"", "Scanning ~\\ ...", "", "", kNotice, "", "",
                                                     "Total of 0 messages deleted from ~\\", ""}) {
      std::replace(line.begin(), line.end(), '~', missing[0]);
      lines.push_back(line);
    }
  }
  lines.push_back("");
  lines.push_back(" 1 Messages Deleted");
  ASSERT_EQ(lines.size(), 28u);
  std::vector<std::string> rows(lines.end() - 13, lines.end());  // then the cursor's blank row
  rows.push_back("");
  rows.push_back("LAST ROW KEPT");
  expect_screen(pane, rows, 15);
  EXPECT_EQ(pane.cursor(), Cursor(14, 1));
}

// A path that does not fit after "Scanning " starts a row of its own; one
// longer than the width wraps after 80 characters.
TEST_F(TerminalScreen, LongPathsBreakAndWrapByTheFitRule) {
  const std::string fits = std::string(74, 'L') + "\\";      // 75 with " ..." is 79
  const std::string too_long = std::string(99, 'W') + "\\";  // 100
  {
    TempDir dir;
    write_file(dir / "VORNAFEL.CFG", "PATH:" + fits.substr(0, 74) + "\r\n");
    TmuxPane pane(dir, 80, 25, {kClear, "2>err.txt", ""});  // the layout alone
    pane.start();
    ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
    expect_screen(pane,
                  {"", "Scanning", fits + " ...", "", "", kNotice, "", "",
                   "Total of 0 messages deleted from", fits, "", "", " 0 Messages Deleted"},
                  25);
    EXPECT_EQ(pane.cursor(), Cursor(14, 1));
  }
  {
    TempDir dir;
    write_file(dir / "VORNAFEL.CFG", "PATH:" + too_long.substr(0, 99) + "\r\n");
    TmuxPane pane(dir, 80, 25, {kClear, "2>err.txt", ""});  // the layout alone
    pane.start();
    ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
    const std::string head = too_long.substr(0, 80), tail = too_long.substr(80);
    expect_screen(pane,
                  {"", "Scanning", head, tail + " ...", "", "", kNotice, "", "",
                   "Total of 0 messages deleted from", head, tail, "", "", " 0 Messages Deleted"},
                  25);
    EXPECT_EQ(pane.cursor(), Cursor(16, 1));
  }
}

TEST_F(TerminalScreen, ConfigurationErrorInColumnOneWithTheBell) {
  TempDir dir;
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nBOGUS\r\n");
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 1);
  std::vector<std::string> rows = {"", "Error in VORNAFEL.CFG - aborting"};
  const std::string reason = "vornafel: VORNAFEL.CFG (in " + dir.path() +
                             ") line 2: 'BOGUS' is not PATH:, JAM:, SQUISH:, NAME: or CHARSET:";
  for (const std::string& row : wrapped(reason)) rows.push_back(row);
  expect_screen(pane, rows, 25);
  EXPECT_EQ(pane.cursor(), Cursor(static_cast<int>(rows.size()) + 1, 1));
  const std::string bytes = pane.received();
  const size_t bell = bytes.find('\a');
  ASSERT_NE(bell, std::string::npos);
  EXPECT_LT(bell, bytes.find("Error"));
}

TEST_F(TerminalScreen, SenderShownUpToItsFirstNul) {
  TempDir dir;
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  make_dir(dir / "A");
  write_file(dir / "A/17.MSG", message_file("John Smith"));  // NUL-padded
  write_file(dir / "A/18.MSG", message_file(std::string("John Smith\0garbage\x01", 19)));
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 0);
  std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 5u);
  std::vector<std::string> killed(rows.begin() + 3, rows.begin() + 5);
  std::sort(killed.begin(), killed.end());
  EXPECT_EQ(killed, (std::vector<std::string>{"Killed message # 17    from: John Smith",
                                              "Killed message # 18    from: John Smith"}));
  EXPECT_EQ(rows[7], "Total of 2 messages deleted from A\\");
}

bool valid_utf8(const std::string& s) {
  for (size_t i = 0; i < s.size();) {
    const unsigned char b = static_cast<unsigned char>(s[i]);
    const size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > s.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(s[i + k]) >> 6) != 2) return false;
    i += n;
  }
  return true;
}

TEST_F(TerminalScreen, StrangeSenderBytesAreShownNeverObeyed) {
  const std::string sender = "X\x01\x1b[31mY\x7f\x80\xdbZ";
  TempDir dir;
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:" + sender + "\r\n");
  make_dir(dir / "A");
  write_file(dir / "A/17.MSG", message_file(sender));
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 0);
  const std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[3], "Killed message # 17    from: X\u263a\u2190[31mY\u2302\u00c7\u2588Z");
  const std::string bytes = pane.received();
  EXPECT_EQ(bytes.find("\x1b[31m"), std::string::npos);
  EXPECT_EQ(bytes.find('\x01'), std::string::npos);
  EXPECT_EQ(bytes.find('\x7f'), std::string::npos);
  EXPECT_TRUE(valid_utf8(bytes)) << "a raw byte of 128 or more reached the terminal";
}

TEST_F(TerminalScreen, TabInASenderShowsSpacesToTheNextTabStop) {
  TempDir dir;
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:Joe\tX\r\n");
  make_dir(dir / "A");
  write_file(dir / "A/17.MSG", message_file("Joe\tX"));
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 0);
  const std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 4u);
  // "Joe" ends at column 32; the tab shows at least one space, up to column 40.
  EXPECT_EQ(rows[3], "Killed message # 17    from: Joe" + std::string(8, ' ') + "X");
  EXPECT_EQ(pane.received().find('\t'), std::string::npos);
}

const std::regex kReport53(
    "File not found in line 0 of module VORNAFEL at address [0-9A-F]{4}:[0-9A-F]{4}");

// The terminal settings before and after the run, as stty prints them.
const std::string kModesBefore = std::string(kClear) + "; stty -g > modes.before";
const char kModesAfter[] = "stty -g > modes.after";

TEST_F(TerminalScreen, MissingConfigurationReportThenPromptForOneKey) {
  TempDir dir;
  TmuxPane pane(dir, 80, 25, {kModesBefore, "", kModesAfter});
  pane.start();
  ASSERT_TRUE(pane.wait_for_text("Hit any key to return to system"));
  pane.settle();
  std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 4u);
  EXPECT_EQ(rows[0], "");
  EXPECT_TRUE(std::regex_match(rows[1], kReport53)) << rows[1];
  EXPECT_EQ(rows[2], "");
  EXPECT_EQ(rows[3], "Hit any key to return to system");
  EXPECT_EQ(pane.cursor(), Cursor(4, 32));
  usleep(300 * 1000);
  EXPECT_FALSE(pane.ended()) << "the run did not wait for a key";
  pane.send_keys("q");
  ASSERT_EQ(pane.wait_for_exit(), 53);
  rows = pane.screen();
  EXPECT_EQ(rows[3], "Hit any key to return to system");  // the key is not echoed
  // The reason, held back while the report had the screen, below it after the key.
  EXPECT_EQ(rows[4], "vornafel: VORNAFEL.CFG (in " + dir.path() + "): No such file or directory");
  EXPECT_EQ(rows[5], "");
  EXPECT_EQ(pane.cursor(), Cursor(6, 1));
  EXPECT_EQ(vftest::read_file(dir / "modes.after"), vftest::read_file(dir / "modes.before"));
}

// Interrupted while it waits: no more output, the terminal as it was.
TEST_F(TerminalScreen, InterruptAtThePromptGivesTheTerminalBack) {
  TempDir dir;
  TmuxPane pane(dir, 80, 25,
                {"trap true INT; " + kModesBefore, "", std::string(kModesAfter) + "; seq 1 30"});
  pane.start();
  ASSERT_TRUE(pane.wait_for_text("Hit any key to return to system"));
  pane.send_key_named("C-c");
  ASSERT_EQ(pane.wait_for_exit(), 130);
  EXPECT_EQ(vftest::read_file(dir / "modes.after"), vftest::read_file(dir / "modes.before"));
  expect_whole_screen_scrolled(pane);
}

TEST_F(TerminalScreen, MissingConfigurationWithInputFromDevNullDoesNotWait) {
  TempDir dir;
  TmuxPane pane(dir, 80, 25, {kClear, "< /dev/null", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 53);
  const std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 3u);
  EXPECT_EQ(rows[0], "");
  EXPECT_TRUE(std::regex_match(rows[1], kReport53)) << rows[1];
  EXPECT_EQ(rows[2], "vornafel: VORNAFEL.CFG (in " + dir.path() + "): No such file or directory");
  EXPECT_EQ(join(std::vector<std::string>(rows.begin() + 3, rows.end())),
            join(std::vector<std::string>(rows.size() - 3)));
  EXPECT_EQ(pane.cursor(), Cursor(4, 1));
}

// --check on a terminal: its lines as plain lines, from where the shell left
// the cursor, no screen of its own; the line of an area it cannot read below
// them, when standard error is that terminal too.
TEST_F(TerminalScreen, CheckWritesPlainLines) {
  TempDir dir;
  write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nPATH:B\r\nNAME:John Smith\r\n");
  make_dir(dir / "A");
  write_file(dir / "A/17.MSG", message_file("John Smith"));
  TmuxPane pane(dir, 80, 25, {std::string(kClear) + "; echo before", "--check", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // B is missing
  // The terminal shows each tab as spaces to the next stop of eight.
  const auto tabbed = [](const std::vector<std::string>& fields) {
    std::string row;
    for (size_t i = 0; i < fields.size(); ++i) {
      row += fields[i];
      if (i + 1 < fields.size()) row.resize((row.size() / 8 + 1) * 8, ' ');
    }
    return row;
  };
  expect_screen(pane,
                {"before", tabbed({"line 1", "PATH:", "A", dir.path() + "/A", "messages 1"}),
                 tabbed({"line 2", "PATH:", "B", "-", "cannot be read: No such file or directory"}),
                 tabbed({"line 3", "NAME:", "JOHN SMITH"}), kAreaBLine},
                25);
  EXPECT_EQ(pane.cursor(), Cursor(6, 1));
  EXPECT_TRUE(vftest::exists(dir / "A/17.MSG"));
}

TEST_F(TerminalScreen, AfterTheRunTheShellScrollsTheWholeScreen) {
  TempDir dir;
  two_areas(dir);
  TmuxPane pane(dir, 80, 25, {kClear, "", "seq 1 30"});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // a missing area
  expect_whole_screen_scrolled(pane);
}

}  // namespace

namespace {

// An area that cannot be searched and a line that ends in LF alone: two lines
// for standard error and status 3. On the screen itself they would break into
// the designed report, so they are held back and written below it once the
// terminal is given back; to a file or to another terminal they go at once.
TEST_F(TerminalScreen, LinesForStandardErrorFollowTheReportOnTheScreen) {
  const std::vector<std::string> designed = {
      "", "Scanning B\\ ...", "", "", kNotice, "", "", "Total of 0 messages deleted from B\\",
      "", "", " 0 Messages Deleted"};
  const std::string area_line = "vornafel: area B\\: No such file or directory";
  const std::string lf_line =
      "vornafel: VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF; "
      "convert it with unix2dos VORNAFEL.CFG (package dos2unix)";
  const std::string lines = lf_line + "\n" + area_line + "\n";
  const struct {
    const char* what;
    const char* redirections;
  } cases[] = {{"the same terminal", ""}, {"a file", "2>err.txt"},
               {"another terminal", "2>\"$(cat other.tty)\""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string c_what = c.what;
    TempDir dir;
    write_file(dir / "VORNAFEL.CFG", "PATH:B\r\nNAME:x\nNAME:y\r\n");
    TmuxPane pane(dir, 80, 25, {kClear, c.redirections, ""});
    const std::string other = pane.second_terminal();
    write_file(dir / "other.tty", other);
    pane.start();
    ASSERT_EQ(pane.wait_for_exit(), 3);
    std::vector<std::string> rows = designed;
    if (c_what == "the same terminal") {
      for (const std::string& line : {lf_line, area_line})
        for (const std::string& row : wrapped(line)) rows.push_back(row);
      // Below the whole report, after the terminal was given back.
      const std::string received = pane.received();
      EXPECT_GT(received.find("vornafel:"), received.find(" 0 Messages Deleted"));
    } else {
      EXPECT_EQ(pane.received().find("vornafel:"), std::string::npos);
    }
    expect_screen(pane, rows, 25);
    if (c_what == "a file") {
      EXPECT_EQ(vftest::read_file(dir / "err.txt"), lines);
    }
    // The other terminal may show the lines a moment after the run ended.
    std::string other_screen = pane.second_screen();
    for (int i = 0; i < 100 && c_what == "another terminal" && !other_screen.starts_with(lines); ++i) {
      usleep(10 * 1000);
      other_screen = pane.second_screen();
    }
    const bool shown = other_screen.starts_with(lines);
    EXPECT_EQ(shown, c_what == "another terminal") << other_screen;
    if (c_what != "another terminal") {
      EXPECT_EQ(other_screen.find("vornafel"), std::string::npos) << other_screen;
    }
  }
}

// 150 areas that cannot be searched: the first 100 lines are kept, the rest
// counted in one more line.
TEST_F(TerminalScreen, AtMostAHundredHeldLinesThenHowManyMore) {
  TempDir dir;
  std::string config;
  for (int n = 1; n <= 150; ++n) config += "PATH:M" + std::to_string(n) + "\r\n";
  write_file(dir / "VORNAFEL.CFG", config);
  TmuxPane pane(dir, 80, 25, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);
  const std::string received = pane.received();
  const size_t first = received.find("vornafel:");
  ASSERT_NE(first, std::string::npos);
  EXPECT_GT(first, received.find(" 0 Messages Deleted"));
  std::string expected;
  for (int n = 1; n <= 100; ++n)
    expected += "vornafel: area M" + std::to_string(n) + "\\: No such file or directory\r\n";
  expected += "vornafel: and 50 more\r\n";
  EXPECT_EQ(received.substr(first), expected);  // the terminal's ONLCR makes each LF a CR LF
  const std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 24u);
  EXPECT_EQ(rows[22], "vornafel: area M100\\: No such file or directory");
  EXPECT_EQ(rows[23], "vornafel: and 50 more");
}

}  // namespace

namespace {

// The lines after the time stamp of each line of a log.
std::vector<std::string> without_stamps(const std::string& log) {
  std::vector<std::string> lines;
  size_t from = 0;
  for (size_t to; (to = log.find('\n', from)) != std::string::npos; from = to + 1) {
    const std::string line = log.substr(from, to - from);
    lines.push_back(line.substr(line.find('\t') + 1));
  }
  return lines;
}

// On the terminal the report is drawn as without the log, and the line the
// screen holds back until the run has ended (the missing area) is in the log
// all the same.
TEST_F(TerminalScreen, TheLogKeepsWhatTheScreenHoldsBack) {
  TempDir dir;
  two_areas(dir);
  TmuxPane pane(dir, 80, 25, {kClear, "--log run.log", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);
  std::vector<std::string> rows = kTwoAreasOutput;
  rows.push_back("vornafel: area B\\: No such file or directory");
  expect_screen(pane, rows, 25);
  const std::string received = pane.received();
  EXPECT_GT(received.find("vornafel:"), received.find(" 1 Messages Deleted"));
  const std::vector<std::string> lines = without_stamps(vftest::read_file(dir / "run.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_TRUE(lines[0].starts_with("start\t1.0.0\t")) << lines[0];
  EXPECT_TRUE(lines[0].find("\trun\t") != std::string::npos) << lines[0];
  EXPECT_EQ(lines[1], "delete\tA\\\t17\tJohn Smith");
  EXPECT_EQ(lines[2], "problem\tarea B\\: No such file or directory");
  EXPECT_EQ(lines[3], "end\t1\t3");
}

}  // namespace

namespace {

// Under CHARSET: a sender's bytes above 0x7F show in its charset: CP866 as
// Cyrillic; Latin-1's control characters 0x80-0x9F as the CP437 glyphs of
// those bytes; a UTF-8 character in one cell, '?' for a wide or combining one.
TEST_F(TerminalScreen, SendersShowInTheirCharset) {
  TempDir dir;
  const std::string utf8_sender = "Иван 中 e\u0301!";
  write_file(dir / "VORNAFEL.CFG",
             "CHARSET:CP866\r\nPATH:A\r\nCHARSET:LATIN-1\r\nPATH:B\r\nCHARSET:UTF-8\r\nPATH:C\r\n"
             "NAME:Иван Петров\r\nNAME:Jürgen\u0085\r\nNAME:" + utf8_sender + "\r\n");
  for (const char* area : {"A", "B", "C"}) make_dir(dir / area);
  write_file(dir / "A/17.MSG", message_file("\x88\xa2\xa0\xad \x8f\xa5\xe2\xe0\xae\xa2"));
  write_file(dir / "B/18.MSG", message_file("J\xfcrgen\x85"));
  write_file(dir / "C/19.MSG", message_file(utf8_sender));
  TmuxPane pane(dir, 80, 40, {kClear, "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 0);
  const std::vector<std::string> rows = pane.screen();
  ASSERT_GE(rows.size(), 30u);
  EXPECT_EQ(rows[3], "Killed message # 17    from: Иван Петров");
  EXPECT_EQ(rows[11], "Killed message # 18    from: Jürgen\u00e0");
  EXPECT_EQ(rows[19], "Killed message # 19    from: Иван ? e?!");
}

}  // namespace
