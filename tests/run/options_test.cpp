// The command-line words: none of them may start a purge nobody asked for.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include "support/harness.h"

namespace {

using vftest::TempDir;

// An area with one message from a listed sender, and the configuration naming it.
void make_area(const TempDir& dir) {
  vftest::make_dir(dir / "area");
  vftest::write_file(dir / "area/1.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir / "area/2.MSG", vftest::message_file("Friend"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
}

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

TEST(Options, UnknownArgumentsAreRefusedBeforeAnythingIsOpened) {
  const std::vector<std::vector<std::string>> cases = {
      {"--purge"}, {"-x"}, {"/Q"}, {"area"}, {"-n", "-n"}, {"--help", "--bogus"}, {""}};
  for (const auto& args : cases) {
    TempDir dir;
    make_area(dir);
    vftest::RunResult r = vftest::run_vornafel(dir.path(), args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("usage: vornafel"), std::string::npos);
    EXPECT_EQ(r.err.find('\n'), r.err.find("\nusage") ) << "one error line before the usage";
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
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
  EXPECT_EQ(dry.status, 6);
  EXPECT_EQ(real.status, 6);
  EXPECT_EQ(dry.out, "Dry run: no message is deleted.\r\n" + real.out);
  EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
}

}  // namespace
