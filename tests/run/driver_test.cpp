// Whole runs of the built binary: the run driver's lines, its refusals, its end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::configuration_error;
using vftest::deletion;
using vftest::grand_total;
using vftest::no_files;
using vftest::TempDir;

using Names = std::vector<std::string>;

// The senders differ in letter case from the names listed, and the areas are written in lower case
// but reported in upper. A name applies to both areas wherever it stands among the paths: john
// smith in the second area falls to the NAME entry placed before PATH:two.
TEST(RunDriver, TwoAreasCountSeparatelyAndTheGrandTotalSumsThem) {
  TempDir dir;
  vftest::make_dir(dir / "one");
  vftest::make_dir(dir / "two");
  vftest::write_file(dir / "one/1.MSG", vftest::message_file("John Smith"));
  // Not a listed sender, so this message must be the one left in the first area.
  vftest::write_file(dir / "one/2.MSG", vftest::message_file("A Friend"));
  vftest::write_file(dir / "two/5.MSG", vftest::message_file("john smith"));
  vftest::write_file(dir / "two/7.MSG", vftest::message_file("Annoying Troll"));
  // One path lacks the closing backslash and the other has it, yet both headings show exactly one.
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "PATH:one\r\nNAME:John Smith\r\nPATH:two\\\r\nNAME:Annoying Troll\r\n");

  const vftest::RunResult r = vftest::run_vornafel(dir.path());

  // The second area is searched in directory order, which the test does not fix.
  const std::string first = area_heading("ONE\\") + deletion(1, "John Smith") + area_end() +
                            area_total(1, "ONE\\") + area_heading("TWO\\");
  // The second total counts its own area alone, 2 and not 3; the grand total is 1 + 2 = 3.
  const std::string last = area_end() + area_total(2, "TWO\\") + grand_total(3);
  const std::string a = deletion(5, "john smith"), b = deletion(7, "Annoying Troll");
  // The whole output is compared in both orders, so a missing, repeated or extra line fails either
  // way.
  EXPECT_TRUE(r.out == first + a + b + last || r.out == first + b + a + last) << r.out;
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vftest::list_dir(dir / "one"), Names{"2.MSG"});
  EXPECT_EQ(vftest::list_dir(dir / "two"), Names{});
}

TEST(RunDriver, WholeOutputOfSmallConfigurations) {
  const struct {
    const char* what;
    std::string config;
    std::string out;
    // An ordinary run ends with 0 and a silent standard error; the row with the missing area needs
    // both values changed.
    int status = 0;
    std::string err;
  } cases[] = {
      {"names only: nothing is scanned", "NAME:x\r\n", grand_total(0), 0, ""},
      {"paths only: nothing matches", "PATH:one\r\n",
       area_heading("ONE\\") + area_end() + area_total(0, "ONE\\") + grand_total(0), 0, ""},
      // D: is the root of the drive; a path ending in a backslash keeps it alone.
      {"backslash appended where missing", "PATH:D:\r\nPATH:empty\\\r\nPATH:empty\r\nNAME:x\r\n",
       area_heading("D:\\") + no_files() + area_total(0, "D:\\") + area_heading("EMPTY\\") +
           no_files() + area_total(0, "EMPTY\\") + area_heading("EMPTY\\") + no_files() +
           area_total(0, "EMPTY\\") + grand_total(0),
       0, ""},
      // The run goes on, and ends with status 3 and a line on standard error.
      {"missing area", "PATH:nowhere\r\nPATH:one\r\n",
       area_heading("NOWHERE\\") + no_files() + area_total(0, "NOWHERE\\") +
           area_heading("ONE\\") + area_end() + area_total(0, "ONE\\") + grand_total(0),
       3, "vornafel: area NOWHERE\\: No such file or directory\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // Both directories exist for every row, so NOWHERE is the one area that cannot be found.
    vftest::make_dir(dir / "one");
    vftest::make_dir(dir / "empty");
    // This file keeps area one from being empty: with no match it gives the end line and a total
    // of 0, where an empty area gives the no-files line instead.
    vftest::write_file(dir / "one/1.MSG", vftest::message_file("John Smith"));
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    // No row lists John Smith, so the message must outlive each run, the one with a missing area
    // included.
    EXPECT_TRUE(vftest::exists(dir / "one/1.MSG"));
  }
}

// A refused file stops the run before any area is touched: exit status 1.
TEST(RunDriver, ConfigurationErrorPrintsOnlyItsMessage) {
  // The Ctrl-Z row holds valid entries after the mark, and is refused like the empty file. Its hex
  // escape ends at the P, which is no hex digit; a letter A to F there would be taken into it. In
  // the last row the empty path comes first, yet the rejected entry after it decides the outcome:
  // the configuration message with status 1, not the run-time error of an empty path.
  const struct {
    const char* what;
    std::string config;
  } cases[] = {
      {"empty file", ""},
      {"Ctrl-Z first", "\x1aPATH:one\r\nNAME:John Smith\r\n"},
      {"rejected entry after valid ones", "PATH:one\r\nNAME:John Smith\r\nPATH :one\r\n"},
      {"extra empty line at the end", "PATH:one\r\nNAME:John Smith\r\n\r\n"},
      {"tab-only tail", "PATH:one\r\nNAME:John Smith\r\n\t"},
      {"empty path before a rejected entry", "PATH:\r\nNAME:John Smith\r\n;\r\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::make_dir(dir / "one");
    // Several rows list this area and sender validly before the bad entry, so acting on entries as
    // they are read would delete the message.
    vftest::write_file(dir / "one/1.MSG", vftest::message_file("John Smith"));
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    // Equality with the message alone also rules out any heading or total.
    EXPECT_EQ(r.out, configuration_error());
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(vftest::exists(dir / "one/1.MSG"));
  }
}

// The empty path is found only once the whole file was read and accepted,
// and nothing is printed before the report.
TEST(RunDriver, EmptyPathEndsTheRunWithError5BeforeAnyArea) {
  // The second text ends in a path of three spaces with no line end: blanks count as empty, and an
  // unterminated last line is still read.
  for (const char* config : {"PATH:one\r\nPATH:\r\nNAME:John Smith\r\n",
                             "NAME:John Smith\r\nPATH:one\r\nPATH:   "}) {
    SCOPED_TRACE(config);
    TempDir dir;
    vftest::make_dir(dir / "one");
    vftest::write_file(dir / "one/1.MSG", vftest::message_file("John Smith"));
    vftest::write_file(dir / "VORNAFEL.CFG", config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_TRUE(vftest::report_matches(r.out, "Illegal function call", 0)) << r.out;
    // The exit status is the run-time error's own number, unlike the fixed 1 of a refused
    // configuration.
    EXPECT_EQ(r.status, vf::kErrorIllegalFunctionCall);
    // PATH:one precedes the empty path in both texts, so checking each path only on reaching it
    // would already have deleted this message.
    EXPECT_TRUE(vftest::exists(dir / "one/1.MSG"));
  }
}

}  // namespace
