// The run's log in the test process: time stamps in zones east and west of
// UTC, standard-error lines logged also when silenced, writes that fail or
// are cut short, and no log write while a JAM base is locked.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "run/log_reading.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/run_log.h"
#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"

namespace {

using vftest::deletion;
using vftest::TempDir;
using vftest::logfile::LogLine;
using vftest::logfile::parse_log;
using vftest::logfile::Fields;
using vftest::logfile::put_jam_base;

class LogLines : public ::testing::Test {
 protected:
  void TearDown() override { vf::log_close(); }
};

TEST_F(LogLines, TimeStampsAreLocalTimeWithTheOffsetOfTheirZone) {
  const std::time_t when = 1798081201;  // 2026-12-24 03:00:01 UTC
  const struct {
    const char* zone;
    const char* stamp;
  } cases[] = {
      {"UTC0", "2026-12-24T03:00:01+00:00"},
      {"CET-1CEST,M3.5.0,M10.5.0/3", "2026-12-24T04:00:01+01:00"},
      {"EST5EDT,M3.2.0,M11.1.0", "2026-12-23T22:00:01-05:00"},
      {"<+0530>-5:30", "2026-12-24T08:30:01+05:30"},
      {"<-0330>3:30", "2026-12-23T23:30:01-03:30"},
  };
  const char* was = std::getenv("TZ");
  const std::string previous = was ? was : "";
  for (const auto& c : cases) {
    setenv("TZ", c.zone, 1);
    tzset();
    EXPECT_EQ(vf::log_time_stamp(when), c.stamp) << c.zone;
  }
  if (was) setenv("TZ", previous.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// A standard-error line is logged as a problem, also while the screen holds
// standard error back; one told before the start line comes after it.
TEST_F(LogLines, EveryStandardErrorLineIsAProblemHeldBackOrNot) {
  TempDir dir;
  ASSERT_EQ(vf::log_open(dir / "run.log"), "");
  std::string err;
  vf::diagnostics_start(2, &err);
  vf::report_problem("area C:\\\x1b[2J: gone");
  vf::log_start("1.0.0", false);
  vf::diagnostics_hold(true);
  vf::diagnose("JAM base \xC4\xCD: damaged");
  vf::log_close();
  EXPECT_EQ(err, "vornafel: area C:\\\\x1B[2J: gone\n");  // escaped on standard error too
  const std::vector<LogLine> lines = parse_log(vftest::read_file(dir / "run.log"));
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].fields[0], "start");
  EXPECT_EQ(lines[1].fields, (Fields{"problem", "area C:\\\\x1B[2J: gone"}));
  EXPECT_EQ(lines[2].fields, (Fields{"problem", "JAM base \xE2\x94\x80\xE2\x95\x90: damaged"}));
}

// An area of three listed senders' messages, purged in-process with the log at run.log.
void make_three(const TempDir& dir) {
  vftest::make_dir(dir / "area");
  for (const char* name : {"1.MSG", "2.MSG", "3.MSG"})
    vftest::write_file(dir / "area" + "/" + name, vftest::message_file("Spammer"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
}

// A deletion line of one of the three, in whatever order the directory lists them.
void expect_deletion_of_one_of_three(const LogLine& line) {
  ASSERT_EQ(line.fields.size(), 4u);
  EXPECT_EQ(line.fields[0], "delete");
  EXPECT_EQ(line.fields[1], "AREA\\");
  EXPECT_TRUE(line.fields[2] == "1" || line.fields[2] == "2" || line.fields[2] == "3") << line.fields[2];
  EXPECT_EQ(line.fields[3], "Spammer");
}

// In-process runs write nothing but the log through the host: the report and
// standard error go to strings. A failed write is told once, nothing is
// written after it, the purge goes on; a write the file takes in part is
// finished, and no problem.
TEST_F(LogLines, AFailedWriteIsToldOnceAndEndsTheLogButNotThePurge) {
  const struct {
    const char* what;
    int error;        // the third log write fails with it; 0: it is cut short instead
    bool persistent;  // every write from the third on fails
    const char* err;
  } cases[] = {
      {"EIO once", EIO, false, "Input/output error"},
      {"ENOSPC for good", ENOSPC, true, "No space left on device"},
      {"EFBIG", EFBIG, false, "File too large"},
      {"cut short", 0, false, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    make_three(dir);
    const std::string log_path = dir / "run.log";
    ASSERT_EQ(vf::log_open(log_path), "");
    vf::host::FaultHost faults;
    if (c.error == 0) faults.short_call(vf::host::Call::Write, 3, 9);
    else if (c.persistent) faults.fail_from(vf::host::Call::Write, 3, c.error);
    else faults.fail_call(vf::host::Call::Write, 3, c.error);
    vftest::Run run;
    {
      vf::host::ScopedHost seam(faults);
      run = vftest::run_here(dir.path());
    }
    vf::log_close();
    EXPECT_TRUE(vftest::list_dir(dir / "area").empty());
    const std::vector<LogLine> lines = parse_log(vftest::read_file(log_path));
    if (!c.err) {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.err, "");
      ASSERT_EQ(lines.size(), 5u);
      for (size_t i = 1; i <= 3; ++i) expect_deletion_of_one_of_three(lines[i]);
      continue;
    }
    EXPECT_EQ(run.status, 3);
    EXPECT_EQ(run.err, "vornafel: log '" + log_path + "': " + c.err + "; nothing more is logged\n");
    EXPECT_EQ(faults.calls(vf::host::Call::Write), 3u);
    ASSERT_EQ(lines.size(), 2u);
    expect_deletion_of_one_of_three(lines[1]);
  }
}

// Watches the lock of JAM bases and the writes to the log: none of them may
// come while a base is locked, where a slow log would keep a tosser waiting.
class LockAndLogWatch final : public vf::host::ForwardingHost {
 public:
  int log_fd = -1;
  int locked = 0;
  int locks_taken = 0;
  int log_writes = 0;
  int log_writes_while_locked = 0;

  int ofd_lock(int fd, struct flock* lock) override {
    const int result = inner_.ofd_lock(fd, lock);
    if (result != 0) return result;
    if (lock->l_type == F_UNLCK) {
      --locked;
    } else {
      ++locked;
      ++locks_taken;
    }
    return result;
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    if (fd == log_fd) {
      ++log_writes;
      if (locked > 0) ++log_writes_while_locked;
    }
    return inner_.write(fd, buffer, count);
  }
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    const int fd = inner_.openat(dirfd, path, flags, mode);
    if (std::string(path).ends_with("run.log")) log_fd = fd;
    return fd;
  }
};

TEST_F(LogLines, NoLineIsWrittenWhileAJamBaseIsLocked) {
  TempDir dir;
  put_jam_base(dir / "echo");
  put_jam_base(dir / "net");
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:echo\r\nJAM:gone\r\nJAM:net\r\nNAME:John Smith\r\n");
  LockAndLogWatch watch;
  vftest::Run run;
  {
    vf::host::ScopedHost seam(watch);
    ASSERT_EQ(vf::log_open(dir / "run.log"), "");
    run = vftest::run_here(dir.path());
  }
  vf::log_close();
  EXPECT_EQ(run.status, 3);  // the missing base
  EXPECT_GE(watch.locks_taken, 2);
  EXPECT_EQ(watch.log_writes, 7);  // start, two deletions per base, the missing base, end
  EXPECT_EQ(watch.log_writes_while_locked, 0);
  const std::vector<LogLine> lines = parse_log(vftest::read_file(dir / "run.log"));
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[2].fields, (Fields{"delete", "ECHO", "3", "John Smith"}));
  EXPECT_EQ(lines[3].fields[0], "problem");
  EXPECT_EQ(lines[5].fields, (Fields{"delete", "NET", "3", "John Smith"}));
}

}  // namespace
