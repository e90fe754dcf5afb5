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

// A log line cut into its fields, the time stamp read back into seconds.
struct LogLine {
  std::time_t when = 0;
  long offset = 0;  // seconds east of UTC, as the stamp says
  std::vector<std::string> fields;  // the event and what follows it
};

std::vector<std::string> split(const std::string& text, char at) {
  std::vector<std::string> parts;
  size_t from = 0;
  for (size_t to; (to = text.find(at, from)) != std::string::npos; from = to + 1)
    parts.push_back(text.substr(from, to - from));
  parts.push_back(text.substr(from));
  return parts;
}

// Fails the test when `text` is not a stamp of the form 2026-12-24T04:00:01+01:00.
LogLine parse_line(const std::string& text) {
  LogLine line;
  std::vector<std::string> fields = split(text, '\t');
  static const std::regex kStamp(R"((\d{4})-(\d\d)-(\d\d)T(\d\d):(\d\d):(\d\d)([+-])(\d\d):(\d\d))");
  std::smatch m;
  if (!std::regex_match(fields[0], m, kStamp)) {
    ADD_FAILURE() << "no time stamp: " << text;
    return line;
  }
  std::tm tm{};
  tm.tm_year = std::stoi(m[1]) - 1900;
  tm.tm_mon = std::stoi(m[2]) - 1;
  tm.tm_mday = std::stoi(m[3]);
  tm.tm_hour = std::stoi(m[4]);
  tm.tm_min = std::stoi(m[5]);
  tm.tm_sec = std::stoi(m[6]);
  line.offset = (m[7] == "-" ? -1 : 1) * (std::stol(m[8]) * 3600 + std::stol(m[9]) * 60);
  line.when = timegm(&tm) - line.offset;
  fields.erase(fields.begin());
  line.fields = fields;
  return line;
}

// The lines of a log, each ended by a line feed; what follows the last one
// (a line cut short) in `rest`.
std::vector<LogLine> parse_log(const std::string& log, std::string* rest = nullptr) {
  std::vector<LogLine> lines;
  size_t from = 0;
  for (size_t to; (to = log.find('\n', from)) != std::string::npos; from = to + 1)
    lines.push_back(parse_line(log.substr(from, to - from)));
  if (rest) *rest = log.substr(from);
  else EXPECT_EQ(from, log.size()) << "a log line without its line feed";
  return lines;
}

long local_offset(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return local.tm_gmtoff;
}

// Every line stamped between `before` and `after`, in the local time of then.
void expect_stamped_between(const std::vector<LogLine>& lines, std::time_t before,
                            std::time_t after) {
  for (const LogLine& l : lines) {
    EXPECT_GE(l.when, before);
    EXPECT_LE(l.when, after);
    EXPECT_EQ(l.offset, local_offset(l.when));
  }
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? resolved : path;
}

bool is_process_id(const std::string& field) {
  return !field.empty() && field.find_first_not_of("0123456789") == std::string::npos &&
         std::stol(field) > 1;
}

// The start line's fields, with the process id checked and left out.
std::vector<std::string> start_without_pid(const LogLine& start) {
  std::vector<std::string> fields = start.fields;
  EXPECT_EQ(fields.size(), 5u);
  if (fields.size() != 5u) return fields;
  EXPECT_TRUE(is_process_id(fields[4])) << fields[4];
  fields.pop_back();
  return fields;
}

using Fields = std::vector<std::string>;

// A JAM base of John Smith (1), Jane Doe (2) and John Smith (3).
void put_jam_base(const std::string& stem) {
  vftest::JamImage image(1, 10, 3);
  for (const char* sender : {"John Smith", "Jane Doe", "John Smith"}) image.add_sender(sender);
  vftest::write_file(stem + ".jhr", image.jhr);
  vftest::write_file(stem + ".jdx", image.jdx);
  vftest::write_file(stem + ".jdt", std::string(200, 't'));
  vftest::write_file(stem + ".jlr", std::string(16, 'l'));
}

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

// ---- inside the test process ---------------------------------------------------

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
  EXPECT_EQ(err, "vornafel: area C:\\\\x1B[2J: gone\n");  // escaped on standard error as in the log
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
