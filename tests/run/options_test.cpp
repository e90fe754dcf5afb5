// The command-line words: none of them may start a purge nobody asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "runtime/runerror.h"
#include "support/harness.h"

namespace {

using vftest::TempDir;

// An area with one message from a listed sender, and the configuration naming it.
void make_area_in(const std::string& dir) {
  vftest::make_dir(dir + "/area");
  vftest::write_file(dir + "/area/1.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir + "/area/2.MSG", vftest::message_file("Friend"));
  vftest::write_file(dir + "/VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
}

void make_area(const TempDir& dir) { make_area_in(dir.path()); }

const char kRealReport[] =
    "\r\nScanning AREA\\ ...\r\n\r\n"
    "Killed message # 1     from: Spammer\r\n\r\n"
    "\r\nTotal of 1 messages deleted from AREA\\\r\n\r\n"
    "\r\n 1 Messages Deleted\r\n";

TEST(Options, HelpAndVersionOpenNothingAndDeleteNothing) {
  for (const char* arg : {"-h", "--help", "/?", "--version"}) {
    TempDir dir;
    make_area(dir);
    vftest::RunResult r = vftest::run_vornafel(dir.path(), {arg});
    EXPECT_EQ(r.status, 0) << arg;
    EXPECT_EQ(r.err, "") << arg;
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG")) << arg;
    if (std::string(arg) == "--version")
      EXPECT_EQ(r.out, "vornafel 1.0.0\n");
    else
      EXPECT_EQ(r.out.rfind("usage: vornafel", 0), 0u) << arg;
  }
}

TEST(Options, HelpDoesNotReadTheConfiguration) {
  // An unreadable configuration would give a report if it were opened.
  TempDir dir;
  vftest::make_dir(dir / "VORNAFEL.CFG");
  for (const char* arg : {"--help", "--version"}) {
    vftest::RunResult r = vftest::run_vornafel(dir.path(), {arg});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("Path/File access error"), std::string::npos);
  }
}

// One line naming the argument refused, then where to look; status 2.
TEST(Options, UnknownArgumentsAreRefusedBeforeAnythingIsOpened) {
  const struct {
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {{"--purge"}, "unknown option '--purge'"},
      {{"-x"}, "unknown option '-x'"},
      {{"-c", "X"}, "unknown option '-c'"},
      {{"-nx"}, "unknown option '-x'"},
      {{"-xn"}, "unknown option '-x'"},
      {{"--help", "--bogus"}, "unknown option '--bogus'"},
      {{"--dry-run=yes"}, "option '--dry-run' takes no value ('--dry-run=yes')"},
      {{"--d"}, "ambiguous option '--d' (--dry-run, --directory)"},
      {{"/Q"}, "unexpected argument '/Q'"},
      {{"area"}, "unexpected argument 'area'"},
      {{""}, "unexpected argument ''"},
      {{"--", "-n"}, "unexpected argument '-n'"},
      {{"-C"}, "option '-C' needs a directory"},
      {{"-n", "--directory"}, "option '--directory' needs a directory"},
      {{"--log"}, "option '--log' needs a file"},
      {{"--log=a", "--log", "b"}, "option '--log' given twice"},
      {{"--log=run.log", "--help"}, "option '--help' cannot be combined with '--log'"},
      {{"-n", "-n"}, "option '-n' given twice"},
      {{"-n", "--dry-run"}, "option '--dry-run' given twice"},
      {{"-nn"}, "option '-n' given twice"},
      {{"-C", ".", "--directory=."}, "option '--directory' given twice"},
      {{"--help", "-n"}, "option '-n' cannot be combined with '--help'"},
      {{"-C", ".", "--version"}, "option '--version' cannot be combined with '-C'"},
      {{"--version", "--help"}, "option '--help' cannot be combined with '--version'"},
      {{"-n", "/?"}, "option '/?' cannot be combined with '-n'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    make_area(dir);
    vftest::RunResult r = vftest::run_vornafel(dir.path(), c.args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vornafel: ") + c.line + "\nTry 'vornafel --help'.\n");
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
    EXPECT_EQ(vftest::list_dir(dir.path()), (std::vector<std::string>{"VORNAFEL.CFG", "area"}));
  }
  TempDir missing;  // no configuration at all: still no report
  vftest::RunResult r = vftest::run_vornafel(missing.path(), {"--frobnicate"});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
}

TEST(Options, DryRunPrintsTheRealReportAndDeletesNothing) {
  for (const char* arg : {"-n", "--dry-run"}) {
    TempDir dir;
    make_area(dir);
    const std::string before1 = vftest::read_file(dir / "area/1.MSG");
    vftest::RunResult dry = vftest::run_vornafel(dir.path(), {arg});
    EXPECT_EQ(dry.status, 0);
    EXPECT_EQ(dry.out, std::string("Dry run: no message is deleted.\r\n") + kRealReport);
    EXPECT_EQ(vftest::read_file(dir / "area/1.MSG"), before1);
    EXPECT_TRUE(vftest::exists(dir / "area/2.MSG"));

    vftest::RunResult real = vftest::run_vornafel(dir.path());
    EXPECT_EQ(real.status, 0);
    EXPECT_EQ(real.out, kRealReport);
    EXPECT_FALSE(vftest::exists(dir / "area/1.MSG"));
    EXPECT_TRUE(vftest::exists(dir / "area/2.MSG"));
  }
}

TEST(Options, DryRunKeepsTheRulesOfTheRealRun) {
  // A read-only message is not opened by a real run, so the preview leaves it out too;
  // a run-time error ends the preview as it ends the run.
  TempDir dir;
  make_area(dir);
  chmod((dir / "area/1.MSG").c_str(), 0444);
  vftest::write_file(dir / "area/32768.MSG", vftest::message_file("Friend"));
  vftest::RunResult dry = vftest::run_vornafel(dir.path(), {"-n"});
  vftest::RunResult real = vftest::run_vornafel(dir.path());
  EXPECT_EQ(dry.status, vf::kErrorOverflow);
  EXPECT_EQ(real.status, vf::kErrorOverflow);
  EXPECT_EQ(dry.out, "Dry run: no message is deleted.\r\n" + real.out);
  EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
}

// -C DIR in each form getopt_long reads: VORNAFEL.CFG and the relative area
// path are taken from DIR, not from where the program was started. The
// directory it starts in has a configuration and an area of its own, which
// must stay untouched.
TEST(DirectoryOption, ConfigurationAndRelativeAreasAreTakenFromThere) {
  const std::vector<std::vector<std::string>> forms = {
      {"-C", "fido"}, {"-Cfido"}, {"--directory=fido"}, {"--directory", "fido"}, {"--dir", "fido"}};
  for (const auto& args : forms) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    make_area(dir);
    vftest::make_dir(dir / "fido");
    make_area_in(dir / "fido");
    vftest::RunResult r = vftest::run_vornafel(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, kRealReport);
    EXPECT_FALSE(vftest::exists(dir / "fido/area/1.MSG"));
    EXPECT_TRUE(vftest::exists(dir / "fido/area/2.MSG"));
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
  }
}

TEST(DirectoryOption, CombinesWithDryRunInAnyOrder) {
  const std::vector<std::vector<std::string>> orders = {
      {"-n", "-C", "fido"}, {"-C", "fido", "-n"}, {"-nCfido"}, {"--directory=fido", "--dry-run"}};
  for (const auto& args : orders) {
    SCOPED_TRACE(args[0]);
    TempDir dir;
    vftest::make_dir(dir / "fido");
    make_area_in(dir / "fido");
    vftest::RunResult r = vftest::run_vornafel(dir.path(), args);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, std::string("Dry run: no message is deleted.\r\n") + kRealReport);
    EXPECT_TRUE(vftest::exists(dir / "fido/area/1.MSG"));
  }
}

// A directory that cannot be entered: status 2, one line, nothing opened, so
// the configuration where the program started is not used either.
TEST(DirectoryOption, ADirectoryThatCannotBeEnteredIsRefused) {
  const struct {
    const char* dir;
    const char* why;
  } cases[] = {
      {"nowhere", "No such file or directory"},
      {"VORNAFEL.CFG", "Not a directory"},
      {"", "No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir);
    TempDir dir;
    make_area(dir);
    vftest::RunResult r = vftest::run_vornafel(dir.path(), {"-n", "-C", c.dir});
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vornafel: cannot change to directory '") + c.dir + "': " + c.why + "\n");
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
  }
}

}  // namespace
