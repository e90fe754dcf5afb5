// What a sysop writing VORNAFEL.CFG is told, through the built program: the
// reason and line of every refusal, and --check, which lists the entries
// with their areas and purges nothing.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "purge/jam_image.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/sanitized.h"

namespace {

using vftest::TempDir;

// Ends in its own newline, so it can stand alone as the whole of standard error (under --check) or
// be appended to a refusal's line when the file is also refused.
const std::string kLfLine =
    "vornafel: VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF; "
    "convert it with unix2dos VORNAFEL.CFG (package dos2unix)\n";

// "%DIR%" in `text` as the run's directory.
std::string in_dir(std::string text, const std::string& dir) {
  // The tables below are built before any temporary directory exists, so they hold the mark and it
  // is filled in per case. Only the first mark is replaced (5 is its length); text without one,
  // such as an option conflict, comes back unchanged.
  if (const size_t at = text.find("%DIR%"); at != std::string::npos) text.replace(at, 5, dir);
  return text;
}

std::string refusal(const std::string& where, const std::string& reason) {
  return "vornafel: VORNAFEL.CFG (in %DIR%)" + where + ": " + reason + "\n";
}

// Each refused file: the report as it always was, one line on standard error
// with the reason and the line it stands on, status 1.
TEST(ConfigurationRefusal, EachRefusedFileIsToldWithItsReasonAndLine) {
  const std::string unknown = "is not PATH:, JAM:, SQUISH:, NAME: or CHARSET:";
  // `what` only labels a failure. In the case cut at 40 bytes the entry is 46 bytes long, \x01 and
  // 45 x; the cut keeps \x01 and 39 x, and escaping comes after it, so the four characters shown
  // for \x01 do not use up the 40.
  const struct {
    const char* what;
    std::string config;
    std::string err;
  } cases[] = {
      {"a blank line", "PATH:area\r\n\r\nNAME:x\r\n",
       refusal(" line 2", "an empty entry; every line must hold an entry")},
      {"a comment with #", "NAME:x\r\n# spam\r\n", refusal(" line 2", "VORNAFEL.CFG has no comments")},
      {"a comment with ; after blanks", "NAME:x\r\nNAME:y\r\n \t; spam\r\n",
       refusal(" line 3", "VORNAFEL.CFG has no comments")},
      {"an unknown keyword, as written", "NAME:x\r\n  Path :area\r\n",
       refusal(" line 2", "'Path :area' " + unknown)},
      {"an entry cut at 40 bytes, then escaped", "\x01" + std::string(45, 'x') + "\r\n",
       refusal(" line 1", "'\\x01" + std::string(39, 'x') + "' " + unknown)},
      {"a byte-order mark", "\xEF\xBB\xBFPATH:area\r\n",
       refusal(" line 1", "the file begins with a byte-order mark (EF BB BF)")},
      {"a name split by its comma", "PATH:area\r\nNAME:Smith, John\r\n",
       refusal(" line 2", "a comma ends an entry unless the entry is in double quotes "
                          "(\"NAME:Smith, John\")")},
      {"CR CR LF line ends", "PATH:area\r\r\nNAME:x\r\r\n",
       refusal(" line 1", "lines end in CR CR LF; they must end in CR LF")},
      {"an empty file", "", refusal("", "VORNAFEL.CFG holds no entry")},
      {"a Ctrl-Z alone", "\x1a" "PATH:area\r\n", refusal("", "VORNAFEL.CFG holds no entry")},
      {"LF line ends, a comment first", "# spam\nNAME:x\n",
       refusal(" line 1", "VORNAFEL.CFG has no comments") + kLfLine},
      // A quoted entry's line ends count too: its refusal stands on line 4.
      {"after a quoted entry over two lines", "NAME:a\r\n\"NAME:b\r\nc\"\r\nBOGUS\r\n",
       refusal(" line 4", "'BOGUS' " + unknown)},
      {"a line of tabs", "NAME:a\r\n\t\t\r\n",
       refusal(" line 2", "an empty entry; every line must hold an entry")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    // The area exists, so a missing directory cannot be what the error line is about.
    vftest::make_dir(dir / "area");
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.out, vftest::configuration_error());
    // Compared whole, not searched: a second line on standard error, or a different line number,
    // fails the case.
    EXPECT_EQ(r.err, in_dir(c.err, dir.path()));
    EXPECT_EQ(r.status, 1);
  }
}

// The demo's areas, and a JAM base with a message of each kind the count
// looks at.
struct CheckFixture {
  TempDir dir;
  CheckFixture() {
    vftest::make_dir(dir / "net");
    // The files have the same content, so the name alone decides what counts: 1, 2 and 17 make the
    // "messages 3" expected of this area, while number 0, a name that is no number and another
    // extension are left out.
    for (const char* name : {"1.MSG", "2.MSG", "17.MSG", "0.MSG", "README.MSG", "x.txt"})
      vftest::write_file(dir / "net/" + name, vftest::message_file("Spammer"));
    vftest::make_dir(dir / "empty");
    vftest::make_dir(dir / "jam");
    // Five index records, of which three count: Spammer, Friend and Held. The deleted message and
    // the empty record are passed over.
    vftest::JamImage base;
    base.add_sender("Spammer");
    base.add_sender("Friend");
    base.add_sender("Gone", 0x80000000);    // DELETED
    base.add_sender("Held", 0x40000000);    // LOCKED: still a message
    base.index(0xFFFFFFFF, 0xFFFFFFFF);     // an empty record
    // The base is written as Echo.JHR while the configurations say jam/echo, so finding it depends
    // on a lookup that ignores case.
    vftest::write_file(dir / "jam/Echo.JHR", base.jhr);
    vftest::write_file(dir / "jam/Echo.JDX", base.jdx);
    vftest::write_file(dir / "jam/Echo.JDT", "");
  }
};

TEST(CheckOption, ListsEachEntryWithItsAreaAndItsMessages) {
  CheckFixture f;
  const std::string d = f.dir.path();
  // Each entry tries one reading rule: blanks before the keyword and after the colon are dropped,
  // a closing backslash is kept, the two spaces inside John  Smith stay while those around the
  // name go, and quotes let a name hold a comma.
  vftest::write_file(f.dir / "VORNAFEL.CFG",
                     "PATH:net\r\n  path: empty\\\r\nJAM:jam/echo\r\nNAME: John  Smith \r\n"
                     "\"NAME:Two, \x01Sender\"\r\n");
  // Taken once the configuration is written and compared after both spellings of the option have
  // run, so a change made by either one shows.
  const auto before = vftest::tree(d);
  for (const char* option : {"--check", "-t"}) {
    SCOPED_TRACE(option);
    const vftest::RunResult r = vftest::run_vornafel(d, {option});
    // The third column is the entry as read, in upper case; the fourth is the path found on disk
    // in its own spelling, hence JAM/ECHO beside jam/Echo.JHR.
    EXPECT_EQ(r.out, "line 1\tPATH:\tNET\t" + d + "/net\tmessages 3\n" +
                         "line 2\tPATH:\tEMPTY\\\t" + d + "/empty\tmessages 0\n" +
                         "line 3\tJAM:\tJAM/ECHO\t" + d + "/jam/Echo.JHR\tmessages 3\n" +
                         "line 4\tNAME:\tJOHN  SMITH\n" + "line 5\tNAME:\tTWO, \\x01SENDER\n");
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
  }
  EXPECT_EQ(vftest::tree(d), before);
}

// -C applies; an area that cannot be read is told on both outputs, status 3.
TEST(CheckOption, AreasThatCannotBeReadGiveStatusThree) {
  CheckFixture f;
  const std::string d = f.dir.path();
  vftest::write_file(f.dir / "jam/Bad.JHR", "not a JAM base, not at all, no");
  vftest::write_file(f.dir / "jam/Bad.JDX", "");
  // A readable area and a name follow the three bad areas, so the listing must go on after each
  // failure to reach five rows.
  vftest::write_file(f.dir / "VORNAFEL.CFG",
                     "PATH:missing\r\nJAM:jam/none\r\nJAM:jam/bad\r\nPATH:net\r\nNAME:x\r\n");
  // Started from "/", so the relative paths resolve only if -C is applied before the configuration
  // and its areas are looked for.
  const vftest::RunResult r = vftest::run_vornafel("/", {"-t", "-C", d});
  std::istringstream lines(r.out);
  std::vector<std::string> rows;
  for (std::string row; std::getline(lines, row);) rows.push_back(row);
  // Stops the test here on a wrong count, since the lines below index rows 0 to 4 directly.
  ASSERT_EQ(rows.size(), 5u) << r.out;
  EXPECT_EQ(rows[0], "line 1\tPATH:\tMISSING\t-\tcannot be read: No such file or directory");
  EXPECT_EQ(rows[1], "line 2\tJAM:\tJAM/NONE\t-\tcannot be opened: No such file or directory");
  // The base's file is found, so its path stands where the missing areas have "-". The wording of
  // the reason is left open: any text without a tab.
  EXPECT_TRUE(std::regex_match(rows[2], std::regex("line 3\tJAM:\tJAM/BAD\t" + d +
                                                   "/jam/Bad.JHR\t[^\t]+")))
      << rows[2];
  // "messages 0" would also satisfy the pattern above, so a count in place of a reason is ruled
  // out separately.
  EXPECT_EQ(rows[2].find("messages"), std::string::npos) << rows[2];
  EXPECT_EQ(rows[3], "line 4\tPATH:\tNET\t" + d + "/net\tmessages 3");
  EXPECT_EQ(rows[4], "line 5\tNAME:\tX");
  EXPECT_TRUE(r.err.starts_with("vornafel: area MISSING\\: No such file or directory\n"
                                "vornafel: JAM base JAM/NONE: cannot be opened: No such file or "
                                "directory\nvornafel: JAM base JAM/BAD: "))
      << r.err;
  EXPECT_EQ(r.status, 3);
}

// A refused file gets the run's line and status 1, and nothing is listed; a
// run-time error of the loading its number and its line, without the report;
// LF line ends status 3; with -n, nothing is done.
TEST(CheckOption, RefusalsErrorsAndConflicts) {
  const struct {
    const char* what;
    const char* config;  // nullptr: no VORNAFEL.CFG
    std::vector<std::string> args;
    std::string out;
    std::string err;
    int status;
  } cases[] = {
      {"refused", "NAME:x\r\n#\r\n", {"-t"}, "", refusal(" line 2", "VORNAFEL.CFG has no comments"), 1},
      {"missing", nullptr, {"--check"}, "",
       "vornafel: VORNAFEL.CFG (in %DIR%): No such file or directory\n", 53},
      {"an empty path", "NAME:x\r\nPATH:\r\n", {"-t"}, "",
       "vornafel: VORNAFEL.CFG (in %DIR%): a PATH: entry is empty\n", 5},
      {"only spaces at the end", "NAME:x\r\n   ", {"-t"}, "",
       "vornafel: VORNAFEL.CFG (in %DIR%): only spaces follow its last entry\n", 62},
      {"LF line ends", "NAME:x\nNAME:y\n", {"-t"}, "line 1\tNAME:\tXNAME:Y\n", kLfLine, 3},
      {"with -n", "NAME:x\r\n", {"-t", "-n"}, "",
       "vornafel: option '-n' cannot be combined with '-t'\nTry 'vornafel --help'.\n", 2},
      {"with --dry-run first", "NAME:x\r\n", {"--dry-run", "--check"}, "",
       "vornafel: option '--check' cannot be combined with '--dry-run'\nTry 'vornafel --help'.\n", 2},
      {"with --log, nothing logged", "NAME:x\r\n", {"-t", "--log=check.log"}, "",
       "vornafel: option '--log' cannot be combined with '-t'\nTry 'vornafel --help'.\n", 2},
      {"with --log first", "NAME:x\r\n", {"--log", "check.log", "--check"}, "",
       "vornafel: option '--check' cannot be combined with '--log'\nTry 'vornafel --help'.\n", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (c.config) vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path(), c.args);
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, in_dir(c.err, dir.path()));
    EXPECT_EQ(r.status, c.status);
    EXPECT_FALSE(vftest::exists(dir / "check.log"));
  }
}

// Under strace: every file is opened read-only, no lock is taken, nothing is
// deleted, renamed or written but standard output.
TEST(CheckOption, UnderStraceNothingIsWrittenLockedOrRemoved) {
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "strace is not installed";
  if (vftest::kSanitized)
    GTEST_SKIP() << "the sanitizers' runtime writes through descriptors of its own and stops under "
                    "ptrace; the build without them runs this test";
  CheckFixture f;
  const std::string d = f.dir.path();
  vftest::write_file(f.dir / "VORNAFEL.CFG", "PATH:net\r\nJAM:jam/echo\r\nNAME:Spammer\r\n");
  const std::string trace = d + "/trace";
  // Only net is compared, because the trace and the captured output are themselves written into
  // the run's directory.
  const auto before = vftest::tree(f.dir / "net");
  // The shell opens the output file, outside strace, so that open for writing is not in the trace.
  // Standard error goes to the same file but keeps descriptor 2, so a write to it would still be
  // caught below.
  const std::string command = "/usr/bin/strace -f -qq -o '" + trace +
                              "' -e trace=%file,%desc,%process '" + VORNAFEL_BINARY +
                              "' --check -C '" + d + "' > '" + d + "/out' 2>&1";
  const int status = std::system(command.c_str());
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 0) << vftest::read_file(d + "/out");
  EXPECT_NE(vftest::read_file(d + "/out").find("messages 3\n"), std::string::npos);
  const std::string log = vftest::read_file(trace);
  // An empty trace would pass every check in the loop, so it must first be shown to have recorded
  // the run.
  EXPECT_NE(log.find("Echo.JHR"), std::string::npos) << "the trace saw no open of the base";
  std::istringstream lines(log);
  const std::regex writing("O_WRONLY|O_RDWR|O_CREAT|O_TRUNC");
  // The word boundary and the parenthesis match whole call names: "link(" is caught, but the
  // harmless "readlink(" is not.
  const std::regex changing("\\b(unlink|unlinkat|rename|renameat|renameat2|flock|truncate|ftruncate|"
                            "mkdir|rmdir|link|symlink|chmod|fchmod|chown)\\(");
  const std::regex locking("F_SETLK|F_SETLKW|F_OFD_SETLK|F_OFD_SETLKW");
  // The second group is the descriptor: a line with write(1, ... yields "1", the only one allowed.
  const std::regex write_call("\\b(write|pwrite64|writev)\\((\\d+)");
  for (std::string line; std::getline(lines, line);) {
    // Opens of shared libraries and of files under /etc are left out of this check, as they belong
    // to program start-up and not to the areas.
    if (line.find("openat(") != std::string::npos && line.find(".so") == std::string::npos &&
        line.find("/etc/") == std::string::npos) {
      EXPECT_FALSE(std::regex_search(line, writing)) << line;
    }
    EXPECT_FALSE(std::regex_search(line, changing)) << line;
    EXPECT_FALSE(std::regex_search(line, locking)) << line;
    std::smatch m;
    if (std::regex_search(line, m, write_call)) {
      EXPECT_EQ(m[2], "1") << line;
    }
  }
  EXPECT_EQ(vftest::tree(f.dir / "net"), before);
}

}  // namespace
