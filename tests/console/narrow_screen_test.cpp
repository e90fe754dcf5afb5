// A tab byte on screens of every narrow width: the tab stops at its next stop
// or, on a screen narrower than one tab stop, at the end of the line (such a
// screen has no stop to reach: the tab used to wrap for ever).
#include <gtest/gtest.h>

#include <string>

#include "console/printer.h"
#include "recording.h"

namespace {

TEST(NarrowScreen, TabEndsAtItsStopOrAtTheEndOfTheLine) {
  const struct {
    int width;
    const char* row1;  // after "ab", a tab and "c"
    const char* row2;
  } cases[] = {
      {1, "a", "b"},        {2, "ab", "  "},  // the tab fills the next row and ends with it
      {5, "ab   ", "c"},    {7, "ab     ", "c"},
      {8, "ab      ", "c"},  // the stop at column 9 is the end of the line
      {9, "ab      c", ""}, {80, "ab      c", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.width);
    vftest::RecordingScreen screen(c.width, 6);
    vf::Printer printer(screen, vf::ConsoleGeometry{c.width, 6, 1, 1});
    printer.text("ab\tc", vf::Sep::Join);
    std::string row1 = c.row1, row2 = c.row2;
    row1.erase(row1.find_last_not_of(' ') + 1);
    row2.erase(row2.find_last_not_of(' ') + 1);
    EXPECT_EQ(screen.row(1), row1);
    EXPECT_EQ(screen.row(2), row2);
    EXPECT_LE(printer.column(), c.width + 1);
  }
}

}  // namespace
