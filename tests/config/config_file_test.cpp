// VORNAFEL.CFG as the built binary meets it: found, read, refused, unreadable.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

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

// The example file with areas of this directory in place of drive D.
TEST(ConfigFile, ExampleFileDrivesTheRun) {
  TempDir dir;
  vftest::make_dir(dir / "mail");
  vftest::make_dir(dir / "mail/net");
  vftest::make_dir(dir / "mail/local");
  vftest::write_file(dir / "mail/net/1.MSG", vftest::message_file("Two, Sender"));
  vftest::write_file(dir / "mail/local/2.MSG", vftest::message_file("Sender Four"));
  vftest::write_file(dir / "mail/local/3.MSG", vftest::message_file("Sender Five"));
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "PATH:MAIL\\NET\r\n"
                     "  path: mail\\local\\\r\n"
                     "NAME:Sender One\r\n"
                     "\"NAME:Two, Sender\"\r\n"
                     "NAME:Sender Three,NAME:Sender Four\r\n");

  const vftest::RunResult r = vftest::run_vornafel(dir.path());

  EXPECT_EQ(r.out, area_heading("MAIL\\NET\\") + deletion(1, "Two, Sender") + area_end() +
                       area_total(1, "MAIL\\NET\\") + area_heading("MAIL\\LOCAL\\") +
                       deletion(2, "Sender Four") + area_end() + area_total(1, "MAIL\\LOCAL\\") +
                       grand_total(2));
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(vftest::exists(dir / "mail/net/1.MSG"));
  EXPECT_FALSE(vftest::exists(dir / "mail/local/2.MSG"));
  EXPECT_TRUE(vftest::exists(dir / "mail/local/3.MSG"));
}

// The file is read in blocks of 512 bytes: an entry across the first block
// boundary must come through whole, as must the entries of later blocks.
TEST(ConfigFile, EntriesAcrossBlockBoundaries) {
  TempDir dir;
  vftest::make_dir(dir / "one");
  std::string config = "NAME:" + std::string(503, 'x') + "\r\n";  // 510 bytes
  config += "PATH:one\r\n";                                        // bytes 510 to 519
  while (config.size() < 1500) config += "NAME:filler\r\n";
  config += "PATH:one\r\n";
  vftest::write_file(dir / "VORNAFEL.CFG", config);

  const vftest::RunResult r = vftest::run_vornafel(dir.path());

  const std::string area = area_heading("ONE\\") + no_files() + area_total(0, "ONE\\");
  EXPECT_EQ(r.out, area + area + grand_total(0));
  EXPECT_EQ(r.status, 0);
}

TEST(ConfigFile, LowerCaseFileNameIsFound) {
  TempDir dir;
  vftest::write_file(dir / "vornafel.cfg", "NAME:x\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, grand_total(0));
  EXPECT_EQ(r.status, 0);
}

// Each failure ends the run with the report alone, and its number as exit
// status; standard error tells what failed in the file of `dir`, and why.
void expect_report_only(const vftest::RunResult& r, const char* message, int number,
                        const TempDir& dir, const std::string& why) {
  EXPECT_TRUE(vftest::report_matches(r.out, message, 0)) << r.out;
  EXPECT_EQ(r.status, number);
  EXPECT_EQ(r.err, "vornafel: VORNAFEL.CFG (in " + dir.path() + "): " + why + "\n");
}

TEST(ConfigFile, MissingFileIsError53) {
  TempDir dir;
  expect_report_only(vftest::run_vornafel(dir.path()), "File not found", vf::kErrorFileNotFound,
                     dir, "No such file or directory");
}

TEST(ConfigFile, DirectoryOfThatNameIsError75) {
  TempDir dir;
  vftest::make_dir(dir / "VORNAFEL.CFG");
  expect_report_only(vftest::run_vornafel(dir.path()), "Path/File access error",
                     vf::kErrorPathFileAccess, dir, "Is a directory");
}

TEST(ConfigFile, FileLockedByAnotherProcessIsError70) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "NAME:x\r\n");
  const int fd = open((dir / "VORNAFEL.CFG").c_str(), O_RDWR);
  ASSERT_GE(fd, 0);
  struct flock lock = {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;  // l_start 0, l_len 0: the whole file
  ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);

  expect_report_only(vftest::run_vornafel(dir.path()), "Permission denied",
                     vf::kErrorPermissionDenied, dir,
                     "it is locked by another program");
  close(fd);
}

TEST(ConfigFile, OnlySpacesAfterTheLastEntryIsError62) {
  TempDir dir;
  vftest::make_dir(dir / "one");
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:one\r\nNAME:x\r\n   ");
  expect_report_only(vftest::run_vornafel(dir.path()), "Input past end of file",
                     vf::kErrorInputPastEnd, dir,
                     "only spaces follow its last entry");
}

}  // namespace
