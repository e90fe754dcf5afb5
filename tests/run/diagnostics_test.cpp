// What cron mails a sysop: the lines on standard error and the exit status,
// through the built program, while standard output stays the report it was.
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::no_files;
using vftest::TempDir;

const std::string kLfLine =
    "vornafel: VORNAFEL.CFG has lines ending in LF alone; its lines must end with CR or CR LF; "
    "convert it with unix2dos VORNAFEL.CFG (package dos2unix)\n";

// A file written with LF line ends reads as one single entry and purges
// nothing. The report is what it always was; standard error says why, once,
// and the status is 3.
TEST(Diagnostics, ConfigurationWithLfLineEnds) {
  const struct {
    const char* what;
    std::string config;
    std::string out;
    std::string err;
  } cases[] = {
      {"starting with PATH:", "PATH:area\nNAME:Spammer\nNAME:Troll\n",
       area_heading("AREANAME:SPAMMERNAME:TROLL\\") + no_files() +
           area_total(0, "AREANAME:SPAMMERNAME:TROLL\\") + grand_total(0),
       kLfLine + "vornafel: area AREANAME:SPAMMERNAME:TROLL\\: No such file or directory\n"},
      {"starting with NAME:", "NAME:Spammer\nPATH:area\n", grand_total(0), kLfLine},
      {"one LF line among CR LF lines", "PATH:area\r\nNAME:Spammer\r\nNAME:Friend\nNAME:Other\r\n",
       area_heading("AREA\\") + deletion(1, "Spammer") + area_end() + area_total(1, "AREA\\") +
           grand_total(1),
       kLfLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::make_dir(dir / "area");
    vftest::write_file(dir / "area/1.MSG", vftest::message_file("Spammer"));
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.status, 3);
  }
}

// Line feeds inside quotes, and those that follow a carriage return, are not
// what the line is about; a refused file keeps status 1, the line says why.
TEST(Diagnostics, LfLineIsOnlyForLineFeedsOutsideQuotesAlone) {
  const struct {
    std::string config;
    int status;
    std::string err;
  } cases[] = {
      {"NAME:x\r\n\"NAME:a\nb\"\r\n", 0, ""},
      // The LF drops the CR after it and the next LF with it: an empty entry,
      // at the end of the file, after three line ends (CR LF, LF CR, LF).
      {"NAME:x\r\n\n\r\n", 1,
       "vornafel: VORNAFEL.CFG (in %DIR%) line 4: an empty entry; every line must hold an entry\n" +
           kLfLine},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.config);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    if (const size_t at = err.find("%DIR%"); at != std::string::npos) err.replace(at, 5, dir.path());
    EXPECT_EQ(r.err, err);
  }
}

// Areas that cannot be searched show "** No Files **" as they always did;
// each gets its line on standard error as it is met, the other areas are
// purged, and the run ends with status 3.
TEST(Diagnostics, AreasThatCannotBeSearched) {
  std::string why;
  if (!vftest::can_run_unprivileged(why)) GTEST_SKIP() << why;
  TempDir dir;
  vftest::make_dir(dir / "locked");
  vftest::write_file(dir / "locked/1.MSG", vftest::message_file("Spammer"));
  ASSERT_EQ(chmod((dir / "locked").c_str(), 0), 0);
  vftest::make_dir(dir / "net");
  vftest::write_file(dir / "net/2.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir / "file", "not a directory");
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "PATH:missing\r\nPATH:locked\r\nPATH:file\r\nPATH:net\r\nNAME:Spammer\r\n");

  const vftest::RunResult r = vftest::run_vornafel_unprivileged(dir.path());
  std::string out;
  for (const char* area : {"MISSING\\", "LOCKED\\", "FILE\\"})
    out += area_heading(area) + no_files() + area_total(0, area);
  out += area_heading("NET\\") + deletion(2, "Spammer") + area_end() + area_total(1, "NET\\") +
         grand_total(1);
  EXPECT_EQ(r.out, out);
  EXPECT_EQ(r.err,
            "vornafel: area MISSING\\: No such file or directory\n"
            "vornafel: area LOCKED\\: Permission denied\n"
            "vornafel: area FILE\\: Not a directory\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_FALSE(vftest::exists(dir / "net/2.MSG"));
  chmod((dir / "locked").c_str(), 0755);
  EXPECT_TRUE(vftest::exists(dir / "locked/1.MSG"));
}

// Every run-time error keeps its report line on standard output as it was,
// and gets one line before it on standard error: what failed, and the host's
// reason, or the reason in words where no host call failed.
TEST(Diagnostics, EachRunTimeErrorIsToldOnStandardError) {
  const struct {
    const char* what;
    std::string config;      // empty: no VORNAFEL.CFG
    bool config_is_a_directory;
    const char* message;     // a file put in area/ with a message of a listed sender
    bool area_read_only;     // the area's directory refuses the delete
    std::string out_before;  // what comes before the report
    const char* report;
    int status;
    std::string err;         // "%DIR%" stands for the run's directory
  } cases[] = {
      {"configuration missing", "", false, nullptr, false, "", "File not found",
       vf::kErrorFileNotFound,
       "vornafel: VORNAFEL.CFG (in %DIR%): No such file or directory\n"},
      {"configuration a directory", "", true, nullptr, false, "", "Path/File access error",
       vf::kErrorPathFileAccess,
       "vornafel: VORNAFEL.CFG (in %DIR%): Is a directory\n"},
      {"an empty path", "PATH:\r\nNAME:Spammer\r\n", false, nullptr, false, "",
       "Illegal function call", vf::kErrorIllegalFunctionCall,
       "vornafel: VORNAFEL.CFG (in %DIR%): a PATH: entry is empty\n"},
      {"message number 40000", "PATH:area\r\nNAME:Spammer\r\n", false, "40000.MSG", false,
       area_heading("AREA\\"), "Overflow", vf::kErrorOverflow,
       "vornafel: 40000.MSG in %DIR%/area: message numbers above 32767 are not supported\n"},
      {"a refused delete", "PATH:area\r\nNAME:Spammer\r\n", false, "17.MSG", true,
       area_heading("AREA\\"), "Path/File access error", vf::kErrorPathFileAccess,
       "vornafel: cannot delete %DIR%/area/17.MSG: Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    if (c.area_read_only && !vftest::can_run_unprivileged(why)) {
      std::printf("skipped '%s': %s\n", c.what, why.c_str());
      continue;
    }
    TempDir dir;
    if (!c.config.empty()) vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    if (c.config_is_a_directory) vftest::make_dir(dir / "VORNAFEL.CFG");
    vftest::make_dir(dir / "area");
    if (c.message) vftest::write_file(dir / "area" + "/" + c.message, vftest::message_file("Spammer"));
    if (c.area_read_only) {
      ASSERT_EQ(chmod((dir / "area").c_str(), 0555), 0);
    }

    const vftest::RunResult r = c.area_read_only ? vftest::run_vornafel_unprivileged(dir.path())
                                                 : vftest::run_vornafel(dir.path());
    ASSERT_GE(r.out.size(), c.out_before.size());
    EXPECT_EQ(r.out.substr(0, c.out_before.size()), c.out_before);
    EXPECT_TRUE(vftest::report_matches(r.out.substr(c.out_before.size()), c.report, 0)) << r.out;
    EXPECT_EQ(r.status, c.status);
    std::string err = c.err;
    err.replace(err.find("%DIR%"), 5, dir.path());
    EXPECT_EQ(r.err, err);
    if (c.message) {
      EXPECT_TRUE(vftest::exists(dir / "area" + "/" + c.message));
    }
  }
}

// A directory whose name holds a wildcard character is searched like any
// other, and its listed senders' messages are deleted: the delete takes the
// very entry the search found, never whatever a pattern would match.
TEST(Diagnostics, AWildcardCharacterInTheAreaPathIsNoObstacle) {
  TempDir dir;
  vftest::make_dir(dir / "a?b");
  vftest::write_file(dir / "a?b/17.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir / "a?b/18.MSG", vftest::message_file("Friend"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a?b\r\nNAME:Spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, area_heading("A?B\\") + vftest::deletion(17, "Spammer") + vftest::area_end() +
                       vftest::area_total(1, "A?B\\") + vftest::grand_total(1));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(vftest::list_dir(dir / "a?b"), std::vector<std::string>{"18.MSG"});
}

}  // namespace

// A name or a path with a stranger's control bytes in it (ESC to set a title
// or switch screens, CR and LF to split a line) is shown with them as \xHH:
// each problem stays one line, and nothing reaches the sysop's terminal raw.
TEST(Diagnostics, NamesAndPathsWithControlBytesShowOnOneLine) {
  const std::string bad = "x\x1b]0;owned\x07\r\ny";  // as a file name: lower case
  const std::string shown = "x\\x1B]0;owned\\x07\\x0D\\x0Ay";
  const std::string shown_upper = "X\\x1B]0;OWNED\\x07\\x0D\\x0AY";
  const struct {
    const char* what;
    std::string config;  // empty: no VORNAFEL.CFG
    std::string make_dir;  // made under the run's directory
    std::string make_file;  // a listed sender's message, under the run's directory
    std::vector<std::string> args;
    std::string in;  // the run's directory below the temporary one
    std::string err;  // "%DIR%" stands for the temporary directory
  } cases[] = {
      {"an area", "\"PATH:" + bad + "\"\r\nNAME:Spammer\r\n", "", "", {}, "",
       "vornafel: area " + shown_upper + "\\: No such file or directory\n"},
      {"a JAM base", "\"JAM:" + bad + "\"\r\nNAME:Spammer\r\n", "", "", {}, "",
       "vornafel: JAM base " + shown_upper + ": cannot be opened: No such file or directory\n"},
      {"a message's path", "\"PATH:" + bad + "\"\r\nNAME:Spammer\r\n", bad, bad + "/40000.MSG", {},
       "", "vornafel: 40000.MSG in %DIR%/" + shown + ": message numbers above 32767 are not supported\n"},
      {"a private name", "PATH:area\r\nNAME:Spammer\r\n", "area", "area/.vornafel-" + bad, {}, "",
       "vornafel: AREA\\.vornafel-" + shown +
           " was left by a run that ended while it deleted a message; it is not deleted\n"},
      {"the configuration's directory", "", bad, "", {}, bad,
       "vornafel: VORNAFEL.CFG (in %DIR%/" + shown + "): No such file or directory\n"},
      {"a directory to change to", "", "", "", {"-C", "%DIR%/" + bad}, "",
       "vornafel: cannot change to directory '%DIR%/" + shown + "': No such file or directory\n"},
      {"an option", "", "", "", {"--" + bad}, "",
       "vornafel: unknown option '--" + shown + "'\nTry 'vornafel --help'.\n"},
  };
  const auto with_dir = [](std::string s, const std::string& dir) {
    for (size_t at; (at = s.find("%DIR%")) != std::string::npos;) s.replace(at, 5, dir);
    return s;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    if (!c.make_dir.empty()) vftest::make_dir(dir / c.make_dir);
    if (!c.make_file.empty()) vftest::write_file(dir / c.make_file, vftest::message_file("Spammer"));
    if (!c.config.empty()) vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    std::vector<std::string> args;
    for (const std::string& a : c.args) args.push_back(with_dir(a, dir.path()));
    const vftest::RunResult r =
        vftest::run_vornafel(c.in.empty() ? dir.path() : dir / c.in, args);
    EXPECT_EQ(r.err, with_dir(c.err, dir.path()));
  }
}
