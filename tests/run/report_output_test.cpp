// The report on a standard output that is slow, full or gone, through the
// built program: a pipe that would block is waited for and every line
// arrives; an output that fails for good loses the rest of the report, but
// not the purge: every listed sender's message is still deleted, one line on
// standard error tells it, and the status is 3.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::TempDir;

constexpr int kMessages = 3000;  // a report of about 130 KB, twice what a pipe holds

bool listed(int number) { return number % 10 != 0; }

void make_area(const TempDir& dir) {
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "A");
  for (int n = 1; n <= kMessages; ++n)
    vftest::put_message(dir / "A", std::to_string(n) + ".MSG",
                        listed(n) ? "John Smith" : "Somebody Else");
}

// The whole report, the deletion lines in the order the scan meets the files.
std::string full_report(const TempDir& dir) {
  std::string killed;
  int count = 0;
  for (const std::string& name : vftest::directory_order(dir / "A")) {
    const int number = std::stoi(name);
    if (!listed(number)) continue;
    killed += vftest::deletion(number, "John Smith");
    ++count;
  }
  return vftest::area_heading("A\\") + killed + vftest::area_end() + vftest::area_total(count, "A\\") +
         vftest::grand_total(count);
}

// Every listed sender's message gone, every other one still there.
void expect_purged(const TempDir& dir) {
  for (int n = 1; n <= kMessages; ++n) {
    const std::string path = dir / ("A/" + std::to_string(n) + ".MSG");
    EXPECT_EQ(vftest::exists(path), !listed(n)) << path;
  }
}

// The program started with its standard output on a pipe whose write end
// has the status flags `flags`; `reader` is the read end.
vftest::Started start_on_pipe(const TempDir& dir, int& reader, int flags) {
  int out[2];
  if (pipe(out) != 0 || fcntl(out[1], F_SETFL, flags) != 0) throw std::runtime_error("pipe");
  vftest::Started started = vftest::start_vornafel(dir.path(), {}, out[1]);
  close(out[1]);
  reader = out[0];
  return started;
}

std::string incomplete(const std::string& error) {
  return "vornafel: standard output: " + error + "; the report is incomplete\n";
}

TEST(ReportOutput, NonBlockingPipeReadSlowlyGetsEveryLine) {
  TempDir dir;
  make_area(dir);
  const std::string expected = full_report(dir);
  int reader = -1;
  vftest::Started started = start_on_pipe(dir, reader, O_NONBLOCK);

  // Slower than the program writes: it meets a full pipe again and again.
  std::string got;
  char buf[2048];
  usleep(50 * 1000);
  for (ssize_t n; (n = read(reader, buf, sizeof buf)) != 0;) {
    if (n > 0) got.append(buf, static_cast<size_t>(n));
    usleep(500);
  }
  close(reader);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.err, "");
  EXPECT_EQ(got.size(), expected.size());
  EXPECT_TRUE(got == expected) << "lines lost or changed";
  expect_purged(dir);
}

TEST(ReportOutput, FullDeviceLosesTheReportButNotThePurge) {
  TempDir dir;
  make_area(dir);
  const int full = open("/dev/full", O_WRONLY);
  ASSERT_GE(full, 0);
  vftest::Started started = vftest::start_vornafel(dir.path(), {}, full);
  close(full);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, incomplete("No space left on device"));
  expect_purged(dir);
}

TEST(ReportOutput, ReaderThatClosesEarlyLosesTheRestButNotThePurge) {
  TempDir dir;
  make_area(dir);
  const std::string expected = full_report(dir);
  int reader = -1;
  vftest::Started started = start_on_pipe(dir, reader, 0);

  std::string got;
  char buf[4096];
  while (got.find("Killed message #") == std::string::npos) {
    const ssize_t n = read(reader, buf, sizeof buf);
    ASSERT_GT(n, 0);
    got.append(buf, static_cast<size_t>(n));
  }
  close(reader);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.err, incomplete("Broken pipe"));
  EXPECT_TRUE(expected.starts_with(got));
  expect_purged(dir);
}

}  // namespace
