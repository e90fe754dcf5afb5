// The print-list rules in both output modes, against a recording screen and
// a recording byte sink.
#include "console/printer.h"
#include "console/printlist.h"

#include <gtest/gtest.h>

#include <string>

#include "runtime/runerror.h"
#include "recording.h"

namespace {

using vf::ConsoleGeometry;
using vf::Printer;
using vf::Sep;
using vftest::RecordingScreen;
using vftest::RecordingSink;

// A console of `width` x `rows` with the cursor at column 1 of the top row.
struct Console {
  // The printer counts rows and columns from 1, and the last of `rows` stays outside the text
  // area, so the default 25-row screen scrolls 24 rows.
  explicit Console(int width = 80, int rows = 25, int row = 1, int column = 1)
      : screen(width, rows), printer(screen, ConsoleGeometry{width, rows, row, column}) {}
  // Declared before the printer because members are built in this order: the printer's constructor
  // already uses the screen, and scrolls it when the start row lies below the text area.
  RecordingScreen screen;
  Printer printer;
};

// A printer built on a sink alone gets no width, yet the tests below expect its lines to break at
// 80 columns. The sink comes first, so that it exists when the printer is bound to it.
struct Redirected {
  RecordingSink sink;
  Printer printer{sink};
};

// --- the two modes side by side ---

TEST(PrintList, BellZoneStepNoFilesNotice) {
  Console c;
  // On the console the bell takes no cell, so the zone step starts at column 1 and leaves 14
  // blanks.
  c.printer.text("\x07", Sep::Zone);
  c.printer.text("** No Files **", Sep::End);
  EXPECT_EQ(c.screen.bells, 1);
  EXPECT_EQ(c.screen.row(1), std::string(14, ' ') + "** No Files **");
  EXPECT_EQ(c.printer.row(), 2);
  EXPECT_EQ(c.printer.column(), 1);

  // Redirected, the bell is a byte that counts as a column: the zone step starts at column 2, and
  // 13 spaces reach the same column 15.
  Redirected r;
  r.printer.text("\x07", Sep::Zone);
  r.printer.text("** No Files **", Sep::End);
  EXPECT_EQ(r.sink.bytes(), "\x07" + std::string(13, ' ') + "** No Files **\r\n");
}

TEST(PrintList, BellJoinedToText) {
  Console c;
  c.printer.text("\x07", Sep::Join);
  c.printer.text("Error in VORNAFEL.CFG - aborting", Sep::End);
  EXPECT_EQ(c.screen.bells, 1);
  EXPECT_EQ(c.screen.row(1), "Error in VORNAFEL.CFG - aborting");

  Redirected r;
  r.printer.text("\x07", Sep::Join);
  r.printer.text("Error in VORNAFEL.CFG - aborting", Sep::End);
  // The literal is split because a hex escape takes in all hex digits that follow: unsplit, the E
  // of "Error" would join the escape and make one character of 0x7E.
  EXPECT_EQ(r.sink.bytes(), "\x07" "Error in VORNAFEL.CFG - aborting\r\n");
}

TEST(PrintList, EmptyTextItemIsABareLineEnd) {
  Console c;
  // The first line end moves from row 1 to row 2 and the second to row 3, so an item without
  // characters still ends its line.
  c.printer.text("", Sep::End);
  c.printer.text("", Sep::End);
  EXPECT_EQ(c.printer.row(), 3);
  EXPECT_EQ(c.screen.row(1), "");

  Redirected r;
  r.printer.text("", Sep::End);
  r.printer.text("", Sep::End);
  EXPECT_EQ(r.sink.bytes(), "\r\n\r\n");
}

// "Killed message #", integer, tab 24, "from:", tab 30, sender.
TEST(PrintList, DeletionLineColumnsForEveryNumberWidth) {
  // One to five digits move the column before the tab from 20 to 24. "Killed message #" is 16
  // characters and " 32767 " is 7, so the widest number ends at column 24 and the tab has nothing
  // to add.
  for (int64_t number : {7, 12, 123, 4711, 32767}) {
    Console c;
    Redirected r;
    for (Printer* p : {&c.printer, &r.printer}) {
      p->text("Killed message #", Sep::Join);
      p->integer(number, Sep::Join);
      p->tab(24);
      p->text("", Sep::Join);
      p->text("from:", Sep::Join);
      p->tab(30);
      p->text("", Sep::Join);
      p->text("John Smith", Sep::End);
    }
    std::string expected = "Killed message # " + std::to_string(number) + " ";
    // 23 characters put "from:" at column 24. It ends at column 28, which leaves one blank before
    // the sender at column 30.
    expected.resize(23, ' ');
    expected += "from: John Smith";
    EXPECT_EQ(c.screen.row(1), expected);
    EXPECT_EQ(r.sink.bytes(), expected + "\r\n");
  }
}

// A tab to the current column writes nothing, and one to a column already passed goes to that
// column of the next line. With 80 columns, 81 becomes column 1 and 84 becomes column 4, three
// spaces on.
TEST(PrintList, TabToColumn) {
  const struct {
    int from;  // column before the tab
    int n;
    const char* redirected;  // bytes written for the tab and a following "X"
  } cases[] = {
      {20, 24, "    X"},
      {24, 24, "X"},
      {25, 24, "\r\n                       X"},
      {1, 0, "X"},       // n of 0 or less: column 1
      {1, -3, "X"},
      {1, 81, "X"},      // taken modulo the width
      {1, 84, "   X"},
  };
  for (const auto& c : cases) {
    Redirected r;
    // `from - 1` dots leave the count at column `from`. The joined "X" does not end the line, so
    // the bytes reach the sink only through the flush below.
    r.printer.text(std::string(c.from - 1, '.'), Sep::Join);
    r.printer.tab(c.n);
    r.printer.text("X", Sep::Join);
    r.printer.flush();
    EXPECT_EQ(r.sink.bytes(), std::string(c.from - 1, '.') + c.redirected)
        << "from " << c.from << " tab " << c.n;
  }
  // The console follows the same rule: 24 dots leave the cursor at column 25, past the target, so
  // "X" lands at column 24 of row 2.
  Console con;
  con.printer.text(std::string(24, '.'), Sep::Join);
  con.printer.tab(24);
  con.printer.text("X", Sep::End);
  EXPECT_EQ(con.screen.row(1), std::string(24, '.'));
  EXPECT_EQ(con.screen.row(2), std::string(23, ' ') + "X");
}

// Zones are 14 columns wide and start at columns 1, 15, 29, 43 and 57. From column 43 the step
// writes 14 spaces to reach 57; from 56 a single space does. From 57 on no further zone is used,
// and the step becomes a line end.
TEST(PrintList, ZoneStep) {
  const struct {
    int from;
    const char* redirected;  // bytes for the zone step and a following "X"
  } cases[] = {
      {1, "              X"},  // the start of a zone moves a whole zone on
      {2, "             X"},
      {15, "              X"},
      {43, "              X"},
      {56, " X"},
      {57, "\r\nX"},  // x of 56 or more ends the line
      {80, "\r\nX"},
  };
  for (const auto& c : cases) {
    Redirected r;
    r.printer.text(std::string(c.from - 1, '.'), Sep::Zone);
    r.printer.text("X", Sep::Join);
    r.printer.flush();
    EXPECT_EQ(r.sink.bytes(), std::string(c.from - 1, '.') + c.redirected) << "from " << c.from;
  }
}

TEST(PrintList, FitRuleStartsAnItemThatDoesNotFitOnANewLine) {
  // With `used` at 1 the item is 80 characters long and fills the new line by itself, and still
  // only one line end follows it.
  for (int used : {1, 40, 79}) {
    Console c;
    Redirected r;
    const std::string item(81 - used, 'I');  // one more than fits after `used` columns
    for (Printer* p : {&c.printer, &r.printer}) {
      p->text(std::string(used, 'u'), Sep::Join);
      p->text(item, Sep::End);
    }
    EXPECT_EQ(c.screen.row(1), std::string(used, 'u'));
    EXPECT_EQ(c.screen.row(2), item);
    EXPECT_EQ(r.sink.bytes(), std::string(used, 'u') + "\r\n" + item + "\r\n");
  }
  // What just fits stays on the line, a number item with its trailing space.
  Redirected r;
  // " 1234567 " is 9 characters with its sign position and trailing space, and 71 + 9 is exactly
  // 80. Were the trailing space left out of the measure, this case could not show it, but one
  // column more would break the line.
  r.printer.text(std::string(71, 'u'), Sep::Join);
  r.printer.number(1234567, Sep::End);
  EXPECT_EQ(r.sink.bytes(), std::string(71, 'u') + " 1234567 \r\n");
}

TEST(PrintList, LineOfExactlyWidthHasNoEmptyLineAfterIt) {
  Console c;
  // After the 80th character the cursor waits past the last column instead of moving down. The
  // line end then moves it one row, which is why "next" stands on row 2 and not on row 3.
  c.printer.text(std::string(80, 'W'), Sep::End);
  c.printer.text("next", Sep::End);
  EXPECT_EQ(c.screen.row(1), std::string(80, 'W'));
  EXPECT_EQ(c.screen.row(2), "next");

  Redirected r;
  r.printer.text(std::string(80, 'W'), Sep::End);
  EXPECT_EQ(r.sink.bytes(), std::string(80, 'W') + "\r\n");
}

TEST(PrintList, TextLongerThanWidth) {
  const std::string long_text = std::string(80, 'a') + std::string(30, 'b');
  Console c;
  // The console wraps the text at column 80, so the 30 letters left over end on row 2 with room
  // for "tail" behind them.
  c.printer.text(long_text, Sep::Join);
  c.printer.text("tail", Sep::End);
  EXPECT_EQ(c.screen.row(1), std::string(80, 'a'));
  EXPECT_EQ(c.screen.row(2), std::string(30, 'b') + "tail");

  Redirected r;
  // Redirected, no break is put inside a text. The 110 bytes leave the count at column 111, so
  // "tail" no longer fits and gets a line of its own.
  r.printer.text(long_text, Sep::Join);
  r.printer.text("tail", Sep::End);
  EXPECT_EQ(r.sink.bytes(), long_text + "\r\ntail\r\n");
}

TEST(PrintList, ConsoleColumnNeverPassesFullLine) {
  Console c(20, 6);
  // The lengths lie around one and two full lines of 20, and the column carries over from one pass
  // to the next, so the items also start at varied places. Column 21 means a full line whose wrap
  // is still due.
  for (int length : {19, 20, 21, 39, 40, 41, 100}) {
    c.printer.text(std::string(length, 'x'), Sep::Join);
    EXPECT_LE(c.printer.column(), 21) << length;
    EXPECT_GE(c.printer.column(), 1);
    c.printer.text("\t", Sep::Zone);
    EXPECT_LE(c.printer.column(), 21) << length;
  }
}

TEST(PrintList, NulBytes) {
  Console c;
  // The length is given because a string built from the literal alone would stop at the first NUL.
  c.printer.text(std::string("AB\0\0C", 5), Sep::End);
  EXPECT_EQ(c.screen.row(1), std::string("AB\0\0C", 5));  // a cell each, shown blank

  // Redirected, NUL bytes are dropped, so the next item follows directly after "C".
  Redirected r;
  r.printer.text(std::string("AB\0\0C", 5), Sep::Join);
  r.printer.text("D", Sep::End);
  EXPECT_EQ(r.sink.bytes(), "ABCD\r\n");
}

TEST(PrintList, CarriageReturnAndLineFeedInsideTexts) {
  Console c;
  c.printer.text("one\rtwo\nthree", Sep::End);
  EXPECT_EQ(c.screen.row(1), "one");
  EXPECT_EQ(c.screen.row(2), "two");
  EXPECT_EQ(c.screen.row(3), "three");
  EXPECT_EQ(c.printer.row(), 4);

  Redirected r;
  // Either byte alone becomes a full carriage return and line feed pair, and each line so ended is
  // a write of its own.
  r.printer.text("one\rtwo\nthree", Sep::End);
  EXPECT_EQ(r.sink.bytes(), "one\r\ntwo\r\nthree\r\n");
  EXPECT_EQ(r.sink.writes, (std::vector<std::string>{"one\r\n", "two\r\n", "three\r\n"}));
}

// --- redirected mode ---

TEST(Redirected, OneWritePerLineAndNothingLeftBehind) {
  Redirected r;
  r.printer.text("Scanning ", Sep::Join);
  r.printer.text("D:\\MAIL\\", Sep::Join);
  EXPECT_TRUE(r.sink.writes.empty());
  r.printer.text(" ...", Sep::End);
  r.printer.text("partial", Sep::Join);
  r.printer.flush();
  // The second flush finds nothing pending and must not hand over an empty write, which the
  // recorded list would show as a third entry.
  r.printer.flush();
  EXPECT_EQ(r.sink.writes, (std::vector<std::string>{"Scanning D:\\MAIL\\ ...\r\n", "partial"}));
}

TEST(Redirected, ColumnCountOfControlBytes) {
  const struct {
    const char* text;
    int column;
  } cases[] = {
      {"\x07", 2}, {"ab\t", 9}, {"12345678\t", 17}, {"abc\x0b", 1}, {"abc\x0c", 1},
      {"abc\r", 1}, {"\x1b[1m", 5},
  };
  // A tab moves the count to one past the next multiple of 8: "ab" and a tab give column 9, eight
  // characters and a tab give 17. The codes 0x0b, 0x0c and carriage return set it back to 1, while
  // an escape sequence counts byte by byte, here 4 bytes to column 5.
  for (const auto& c : cases) {
    Redirected r;
    r.printer.text(c.text, Sep::Join);
    EXPECT_EQ(r.printer.column(), c.column) << c.text;
  }
  Redirected r;
  r.printer.text("ab\tc\x0b", Sep::Join);
  r.printer.flush();
  EXPECT_EQ(r.sink.bytes(), "ab\tc\x0b");  // written as they are
}

// The count is 8 bits: after 255 it wraps, and a following item meets the
// fit rule as if the line had room.
TEST(Redirected, ColumnCountWrapsAfter255) {
  Redirected r;
  r.printer.text(std::string(300, 'p'), Sep::Join);
  // 300 bytes from column 1 would give 301, and 301 - 256 is 45. The four characters of " ..."
  // therefore seem to fit, and no line end is put before them.
  EXPECT_EQ(r.printer.column(), 45);
  r.printer.text(" ...", Sep::End);
  EXPECT_EQ(r.sink.bytes(), std::string(300, 'p') + " ...\r\n");
}

TEST(Redirected, DirectBytesFollowWhatWasRendered) {
  Redirected r;
  r.printer.text("half", Sep::Join);
  // Pending text goes out first as a write of its own. The direct bytes then follow in a single
  // write, although they hold two line ends.
  r.printer.direct("\r\nreport\r\n");
  EXPECT_EQ(r.sink.writes, (std::vector<std::string>{"half", "\r\nreport\r\n"}));
}

// --- console mode ---

TEST(Console, TabByteShowsSpacesToTheNextMultipleOfEight) {
  Console c;
  // "c" stands at column 9, the next tab runs to 17, and the one after it, starting on a stop,
  // moves a full eight columns to 25.
  c.printer.text("ab\tc\t\td", Sep::End);
  EXPECT_EQ(c.screen.row(1), "ab      c               d");
  Console full(16, 5);
  full.printer.text(std::string(16, 'x') + "\ty", Sep::End);  // at least one space: wraps
  EXPECT_EQ(full.screen.row(2), "        y");
}

TEST(Console, LineEndOnTheBottomRowScrollsTheTextAreaOnly) {
  Console c(20, 4, 3, 1);  // text area rows 1 to 3
  c.screen.set_row(4, "status");
  // The cursor starts on the bottom row of the text area, so all four line ends scroll, and the
  // last one leaves row 3 empty below "four".
  for (const char* line : {"one", "two", "three", "four"}) c.printer.text(line, Sep::End);
  EXPECT_EQ(c.screen.row(1), "three");
  EXPECT_EQ(c.screen.row(2), "four");
  EXPECT_EQ(c.screen.row(3), "");
  EXPECT_EQ(c.screen.row(4), "status");
  EXPECT_EQ(c.screen.scrolls, 4);
  EXPECT_EQ(c.printer.row(), 3);
}

TEST(Console, StartOnTheLastRowMovesUpAndScrolls) {
  // Row 4 is outside the text area. The scroll happens while the printer is built, before anything
  // is printed.
  Console c(20, 4, 4, 1);
  EXPECT_EQ(c.screen.scrolls, 1);
  EXPECT_EQ(c.printer.row(), 3);
  c.printer.text("first", Sep::End);
  EXPECT_EQ(c.screen.row(3), "");
  EXPECT_EQ(c.screen.row(2), "first");  // the line end scrolled it up
  Console other(20, 4, 2, 7);
  EXPECT_EQ(other.screen.scrolls, 0);
  EXPECT_EQ(other.printer.column(), 7);
}

TEST(Console, HomeAndClearCodes) {
  Console c(20, 5);
  c.printer.text("one", Sep::End);
  // Code 0x0b moves to the top left without erasing: "Z" replaces only the "o" of "one". Code
  // 0x0c, used below, also blanks the text area but not the status row.
  c.printer.text("two\x0bZ", Sep::End);
  EXPECT_EQ(c.screen.row(1), "Zne");
  EXPECT_EQ(c.screen.row(2), "two");
  c.screen.set_row(5, "status");
  c.printer.text("three\x0cW", Sep::Join);
  EXPECT_EQ(c.screen.row(1), "W");
  EXPECT_EQ(c.screen.row(2), "");
  EXPECT_EQ(c.screen.row(5), "status");
  EXPECT_EQ(c.printer.column(), 2);
}

TEST(Console, CursorMovingCodesAndTheirEdges) {
  const struct {
    int row, column;  // before
    char code;
    int to_row, to_column;
  } cases[] = {
      {2, 5, 28, 2, 6},  {2, 20, 28, 3, 1},  {4, 20, 28, 4, 20},  // right; bottom row stays
      {2, 5, 29, 2, 4},  {2, 1, 29, 1, 20},  {1, 1, 29, 1, 1},    // left; top row stays
      {2, 5, 30, 1, 5},  {1, 5, 30, 1, 5},                         // up
      {3, 5, 31, 4, 5},  {4, 5, 31, 4, 5},                         // down
  };
  // Moving right from the last column goes to the start of the next row, and moving left from
  // column 1 to the end of the row above. At the corners of the text area the cursor stays and
  // nothing wraps or scrolls.
  for (const auto& c : cases) {
    Console con(20, 5, c.row, c.column);  // text area rows 1 to 4
    con.printer.text(std::string(1, c.code), Sep::Join);
    EXPECT_EQ(con.printer.row(), c.to_row) << int(c.code) << " from " << c.row << "," << c.column;
    EXPECT_EQ(con.printer.column(), c.to_column) << int(c.code) << " from " << c.row << ","
                                                 << c.column;
  }
}

TEST(Console, DirectBytesAreCarriageReturnAndLineFeed) {
  Console c(20, 4, 1, 1);
  c.printer.text("half", Sep::Join);
  c.printer.direct("\r\nreport\r\n");
  EXPECT_EQ(c.screen.row(1), "half");
  EXPECT_EQ(c.screen.row(2), "report");
  EXPECT_EQ(c.printer.row(), 3);
  EXPECT_EQ(c.printer.column(), 1);
  c.printer.direct("\r\nprompt");  // from a completed line: an empty line above
  EXPECT_EQ(c.screen.row(2), "");
  EXPECT_EQ(c.screen.row(3), "prompt");
  // Direct bytes hand over the cursor position even without a line end after them: column 7 is
  // right behind the six letters of "prompt".
  EXPECT_EQ(c.screen.cursor_row, 3);
  EXPECT_EQ(c.screen.cursor_column, 7);
  c.printer.direct("\nbare");  // a line feed alone keeps the column
  EXPECT_EQ(c.screen.row(2), "prompt");  // the bottom row scrolled up
  EXPECT_EQ(c.screen.row(3), "      bare");
}

TEST(Console, EveryLineEndHandsTheLineOver) {
  Console c;
  // The count is taken after construction, so the test does not depend on how often the printer
  // flushes while it is set up.
  const int before = c.screen.flushes;
  c.printer.text("a", Sep::Join);
  c.printer.text("b", Sep::Zone);
  EXPECT_EQ(c.screen.flushes, before);
  c.printer.text("c", Sep::End);
  EXPECT_EQ(c.screen.flushes, before + 1);
  EXPECT_EQ(c.screen.cursor_row, 2);
  EXPECT_EQ(c.screen.cursor_column, 1);
}

// --- character text ---

TEST(CharacterText, OneByteTextsAndError5OutsideTheByteRange) {
  EXPECT_EQ(vf::character_text(7), "\x07");
  // Built by length, since a literal holding just a NUL would compare as an empty text.
  EXPECT_EQ(vf::character_text(0), std::string(1, '\0'));
  EXPECT_EQ(vf::character_text(255), "\xff");
  for (int code : {256, -1}) {
    // character_text is given no step, so the step found in the error is the one entered here
    // beforehand.
    vf::enter_step(vf::Step::ConfigErrorLine);
    try {
      vf::character_text(code);
      ADD_FAILURE() << "no error for " << code;
    } catch (const vf::RunError& e) {
      EXPECT_EQ(e.number, vf::kErrorIllegalFunctionCall);
      EXPECT_EQ(e.step, vf::Step::ConfigErrorLine);
    }
  }
}

}  // namespace

namespace {

// A text in a charset takes a cell per character in the fit rule: 20
// Cyrillic letters in UTF-8 (40 bytes) fit in the 34 columns left, where
// the same bytes as a plain text start a new line; redirected, both write
// the bytes as they are.
TEST(PrintList, AUtf8TextFitsByItsCharacters) {
  const std::string letters = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "Ж";
    return s;
  }();
  Console in_charset(40);
  in_charset.printer.text("from: ", Sep::Join);
  in_charset.printer.text_in(letters, Sep::End, vf::Charset::Utf8);
  EXPECT_EQ(in_charset.screen.row(1), "from: " + std::string(20, '?'));  // a screen without glyphs
  EXPECT_EQ(in_charset.printer.row(), 2);

  Console plain(40);
  plain.printer.text("from: ", Sep::Join);
  plain.printer.text(letters, Sep::End);
  // The blank after "from:" was shown but is trimmed by row(). The 40 bytes then take a cell each
  // and fill row 2 completely.
  EXPECT_EQ(plain.screen.row(1), "from:");
  EXPECT_EQ(plain.screen.row(2).size(), 40u);

  Redirected r;
  // The last byte begins a character that never completes. It is written all the same, and the
  // Cp1251 bytes pass without conversion.
  r.printer.text_in(letters + "\xD0", Sep::End, vf::Charset::Utf8);
  r.printer.text_in("\x80\x98", Sep::End, vf::Charset::Cp1251);
  EXPECT_EQ(r.sink.bytes(), letters + "\xD0\r\n\x80\x98\r\n");
}

}  // namespace
