// The run's log (--log FILE): what a sysop greps and an audit reads, through
// the built program, field by field; a log that cannot be opened stops the
// run before anything is read; a log that cannot be written stops logging
// but not the purge; and the report on standard output never changes.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <regex>
#include <string>
#include <vector>

#include "purge/jam_image.h"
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

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::no_files;
using vftest::TempDir;
using vftest::logfile::LogLine;
using vftest::logfile::expect_stamped_between;
using vftest::logfile::parse_log;
using vftest::logfile::real_path;
using vftest::logfile::start_without_pid;
using vftest::logfile::Fields;
using vftest::logfile::put_jam_base;

// A sender with a tab and the code page 437 byte 0x81 (u with diaeresis).
const std::string kOddSender = "Spam\tm\x81r";

// A stored-message area (a listed sender, another), a JAM base, a
// missing area, and an area whose message 40000 ends the run with error 6.
void make_every_event(const TempDir& dir) {
  vftest::make_dir(dir / "area");
  vftest::write_file(dir / "area/1.MSG", vftest::message_file(kOddSender));
  vftest::write_file(dir / "area/2.MSG", vftest::message_file("Friend"));
  put_jam_base(dir / "echo");
  vftest::make_dir(dir / "big");
  vftest::write_file(dir / "big/40000.MSG", vftest::message_file("John Smith"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nJAM:echo\r\nPATH:missing\r\nPATH:big\r\n"
                                           "NAME:" + kOddSender + "\r\nNAME:John Smith\r\n");
}

// ---- through the built program ---------------------------------------------------

TEST(RunLog, EveryEventOfARunFieldByFieldAndTheReportUnchanged) {
  TempDir plain, logged;
  make_every_event(plain);
  make_every_event(logged);
  const vftest::RunResult without = vftest::run_vornafel(plain.path());
  const std::time_t before = std::time(nullptr);
  const vftest::RunResult with = vftest::run_vornafel(logged.path(), {"--log", "run.log"});
  const std::time_t after = std::time(nullptr);

  EXPECT_EQ(with.out, without.out);
  EXPECT_EQ(with.err, [&] {
    std::string err = without.err;
    const size_t at = err.find(plain.path());
    if (at != std::string::npos) err.replace(at, plain.path().size(), logged.path());
    return err;
  }());
  EXPECT_EQ(with.status, vf::kErrorOverflow);
  EXPECT_EQ(without.status, vf::kErrorOverflow);

  const std::vector<LogLine> lines = parse_log(vftest::read_file(logged / "run.log"));
  ASSERT_EQ(lines.size(), 8u) << vftest::read_file(logged / "run.log");
  expect_stamped_between(lines, before, after);
  EXPECT_EQ(start_without_pid(lines[0]), (Fields{"start", "1.0.0", real_path(logged.path()), "run"}));
  const Fields expected[] = {
      {"delete", "AREA\\", "1", "Spam\\x09m\xC3\xBCr"},
      {"delete", "ECHO", "1", "John Smith"},
      {"delete", "ECHO", "3", "John Smith"},
      {"problem", "area MISSING\\: No such file or directory"},
      {"problem", "40000.MSG in " + logged.path() + "/big: message numbers above 32767 are not supported"},
      {"error", "6", "Overflow"},
      {"end", "3", "6"},
  };
  for (size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(lines[i + 1].fields, expected[i]);
  EXPECT_EQ(vftest::list_dir(logged / "area"), std::vector<std::string>{"2.MSG"});
}

// A dry run's lines say would-delete; a second run appends below the first;
// a relative FILE is taken in the directory -C names; the file is made with
// 0644 less the umask.
TEST(RunLog, TwoRunsAppendToOneFileADryRunSaysWouldDelete) {
  TempDir dir;
  vftest::make_dir(dir / "fido");
  vftest::make_dir(dir / "fido/area");
  vftest::write_file(dir / "fido/area/7.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir / "fido/VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
  const auto umask_027 = [] {
    umask(027);
    return true;
  };
  const std::string report =
      area_heading("AREA\\") + deletion(7, "Spammer") + area_end() + area_total(1, "AREA\\") +
      grand_total(1);

  const vftest::RunResult dry =
      vftest::run_vornafel(dir.path(), {"-n", "-C", "fido", "--log=run.log"}, "/dev/null", umask_027);
  EXPECT_EQ(dry.out, vftest::line("Dry run: no message is deleted.") + report);
  EXPECT_EQ(dry.status, 0);
  struct stat st {};
  ASSERT_EQ(stat((dir / "fido/run.log").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_TRUE(vftest::exists(dir / "fido/area/7.MSG"));

  const vftest::RunResult real = vftest::run_vornafel(dir / "fido", {"--log", "run.log"});
  EXPECT_EQ(real.out, report);
  EXPECT_EQ(real.err, "");
  EXPECT_EQ(real.status, 0);
  EXPECT_FALSE(vftest::exists(dir / "fido/area/7.MSG"));

  const std::vector<LogLine> lines = parse_log(vftest::read_file(dir / "fido/run.log"));
  ASSERT_EQ(lines.size(), 6u);
  const std::string fido = real_path(dir / "fido");
  EXPECT_EQ(start_without_pid(lines[0]), (Fields{"start", "1.0.0", fido, "dry-run"}));
  EXPECT_EQ(lines[1].fields, (Fields{"would-delete", "AREA\\", "7", "Spammer"}));
  EXPECT_EQ(lines[2].fields, (Fields{"end", "1", "0"}));
  EXPECT_EQ(start_without_pid(lines[3]), (Fields{"start", "1.0.0", fido, "run"}));
  EXPECT_EQ(lines[4].fields, (Fields{"delete", "AREA\\", "7", "Spammer"}));
  EXPECT_EQ(lines[5].fields, (Fields{"end", "1", "0"}));
  EXPECT_NE(lines[0].fields[4], lines[3].fields[4]);
}

// A run that hangs is ended by SIGALRM (status 142) instead of hanging the test.
bool with_alarm() {
  alarm(60);
  return true;
}

// Status 2 and one line, before VORNAFEL.CFG is opened: no report, no
// message deleted, and nothing made where the log was to be.
TEST(RunLog, ALogThatCannotBeOpenedEndsTheRunBeforeAnythingIsRead) {
  const struct {
    const char* what;
    const char* file;
    const char* why;
    bool unprivileged;
  } cases[] = {
      {"a directory that cannot be written", "logs/run.log", "Permission denied", true},
      {"a missing directory", "nowhere/run.log", "No such file or directory", false},
      {"a symlink to a file", "link", "a symbolic link", false},
      {"a symlink to nothing", "dangling", "a symbolic link", false},
      {"a directory", "logs", "Is a directory", false},
      {"a FIFO without a reader", "fifo", "not a regular file", false},
      {"a device", "/dev/null", "not a regular file", false},
      {"an empty name", "", "No such file or directory", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string why;
    if (c.unprivileged && !vftest::can_run_unprivileged(why)) {
      std::printf("skipped '%s': %s\n", c.what, why.c_str());
      continue;
    }
    TempDir dir;
    vftest::make_dir(dir / "area");
    vftest::write_file(dir / "area/1.MSG", vftest::message_file("Spammer"));
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
    vftest::make_dir(dir / "logs");
    vftest::write_file(dir / "old.log", "kept\n");
    ASSERT_EQ(symlink("old.log", (dir / "link").c_str()), 0);
    ASSERT_EQ(symlink("new.log", (dir / "dangling").c_str()), 0);
    ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0600), 0);
    ASSERT_EQ(chmod((dir / "logs").c_str(), 0555), 0);

    const std::vector<std::string> args = {"--log", c.file};
    const vftest::RunResult r = c.unprivileged
                                    ? vftest::run_vornafel_unprivileged(dir.path(), args)
                                    : vftest::run_vornafel(dir.path(), args, "/dev/null", with_alarm);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("vornafel: cannot open log '") + c.file + "': " + c.why + "\n");
    EXPECT_TRUE(vftest::exists(dir / "area/1.MSG"));
    EXPECT_EQ(vftest::read_file(dir / "old.log"), "kept\n");
    EXPECT_FALSE(vftest::exists(dir / "new.log"));
    chmod((dir / "logs").c_str(), 0755);
    EXPECT_TRUE(vftest::list_dir(dir / "logs").empty());
  }
}

void close_standard_descriptors() {
  for (int fd = 0; fd < 3; ++fd) close(fd);
}

// Started with standard input, output and error closed, the log takes none
// of their numbers: the report never lands in it, and the report that could
// not be written is a problem it tells.
TEST(RunLog, WithTheStandardDescriptorsClosedTheLogHoldsLogLinesOnly) {
  TempDir dir;
  vftest::make_dir(dir / "area");
  vftest::write_file(dir / "area/5.MSG", vftest::message_file("Spammer"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nNAME:Spammer\r\n");
  vftest::Started started =
      vftest::start_vornafel(dir.path(), {"--log", "run.log"}, -1, close_standard_descriptors);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(vftest::exists(dir / "area/5.MSG"));
  const std::vector<LogLine> lines = parse_log(vftest::read_file(dir / "run.log"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].fields[0], "start");
  EXPECT_EQ(lines[1].fields,
            (Fields{"problem", "standard output: Bad file descriptor; the report is incomplete"}));
  EXPECT_EQ(lines[2].fields, (Fields{"delete", "AREA\\", "5", "Spammer"}));
  EXPECT_EQ(lines[3].fields, (Fields{"end", "1", "3"}));
}

// A small tmpfs, mounted in a mount namespace of the test process's own (the
// program inherits it), and unmounted at the end.
class SmallTmpfs {
 public:
  explicit SmallTmpfs(const std::string& at) : at_(at) {
    if (unshare(CLONE_NEWNS) != 0) {
      why_ = std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
      return;
    }
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
      why_ = std::string("mount: ") + std::strerror(errno);
      return;
    }
    mounted_ = true;
  }
  ~SmallTmpfs() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallTmpfs(const SmallTmpfs&) = delete;
  SmallTmpfs& operator=(const SmallTmpfs&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why() const { return why_; }

 private:
  std::string at_;
  std::string why_;
  bool mounted_ = false;
};

// Fills the file system `path` is on with a file of its own, to the last byte it takes.
void fill(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(fd, 0);
  const std::string block(4096, 'x');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  for (char byte = 'x'; write(fd, &byte, 1) == 1;) {
  }
  close(fd);
}

// The log fills up after a few lines: one line on standard error, status 3,
// nothing more logged, and every listed message deleted all the same.
TEST(RunLog, ALogOnAFullFileSystemStopsLoggingNotThePurge) {
  TempDir dir;
  vftest::make_dir(dir / "logs");
  SmallTmpfs tmpfs(dir / "logs");
  if (!tmpfs.mounted())
    GTEST_SKIP() << "cannot mount a small tmpfs here (needs CAP_SYS_ADMIN): " << tmpfs.why();
  // Lines from an earlier run fill most of the log's first page; the file
  // system takes no page more.
  const std::string earlier(3800, '#');
  vftest::write_file(dir / "logs/run.log", earlier);
  fill(dir / "logs/filler");

  vftest::make_dir(dir / "area");
  const std::string spammer = "Spammer with a rather long name";
  for (int n = 1; n <= 20; ++n)
    vftest::write_file(dir / "area" + "/" + std::to_string(n) + ".MSG", vftest::message_file(spammer));
  vftest::write_file(dir / "area/99.MSG", vftest::message_file("Friend"));
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:area\r\nNAME:" + spammer + "\r\n");

  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--log", "logs/run.log"});
  // The messages in the order the directory lists them, each once.
  std::vector<std::string> order;
  const std::regex killed("Killed message # (\\d+) ");
  for (std::sregex_iterator m(r.out.begin(), r.out.end(), killed), end; m != end; ++m)
    order.push_back((*m)[1]);
  std::vector<int> numbers;
  for (const std::string& n : order) numbers.push_back(std::stoi(n));
  std::sort(numbers.begin(), numbers.end());
  ASSERT_EQ(numbers.size(), 20u);
  for (int n = 1; n <= 20; ++n) EXPECT_EQ(numbers[static_cast<size_t>(n - 1)], n);
  std::string report = area_heading("AREA\\");
  for (const std::string& n : order) report += deletion(std::stoi(n), spammer);
  report += area_end() + area_total(20, "AREA\\") + grand_total(20);
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(r.err, "vornafel: log 'logs/run.log': No space left on device; nothing more is logged\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(vftest::list_dir(dir / "area"), std::vector<std::string>{"99.MSG"});

  const std::string log = vftest::read_file(dir / "logs/run.log");
  ASSERT_EQ(log.substr(0, earlier.size()), earlier);
  std::string cut;
  const std::vector<LogLine> lines = parse_log(log.substr(earlier.size()), &cut);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_LT(lines.size(), 20u);
  EXPECT_EQ(lines[0].fields[0], "start");
  for (size_t i = 1; i < lines.size(); ++i)
    EXPECT_EQ(lines[i].fields, (Fields{"delete", "AREA\\", order[i - 1], spammer}));
  EXPECT_EQ(cut.find('\n'), std::string::npos);
}

}  // namespace
