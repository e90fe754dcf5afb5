// Hostile input at scale, through the built program: a 10 MB configuration
// line, 10,000 names, headers holding every byte value, 100,000 names that
// are not 8.3, and paths of 4,000 bytes and more. Each run gives its
// specified output, and its peak memory stays proportional to its input.
#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/stored/stored_steps.h"
#include "runtime/runerror.h"
#include "purge/area_files.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/sanitized.h"

// Sanitizers keep freed memory aside for a while: their runs are not measured.
constexpr bool kMemoryMeasured = !vftest::kSanitized;

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::line;
using vftest::TempDir;

struct Measured {
  std::string out;
  std::string err;
  int status = -1;
  long peak_kib = 0;  // the run's peak resident memory
};

// Runs the built program in `dir` with standard output and standard error to
// files, and takes its peak memory from the kernel's account of that one child.
Measured run_measured(const TempDir& dir) {
  const std::string out_path = dir / "stdout.txt";
  const std::string err_path = dir / "stderr.txt";
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDONLY);
    const int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(dir.path().c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execl(VORNAFEL_BINARY, VORNAFEL_BINARY, static_cast<char*>(nullptr));
    _exit(127);
  }
  Measured m;
  int status = 0;
  struct rusage usage {};
  EXPECT_EQ(wait4(pid, &status, 0, &usage), pid);
  m.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  m.peak_kib = usage.ru_maxrss;
  m.out = vftest::read_file(out_path);
  m.err = vftest::read_file(err_path);
  unlink(out_path.c_str());
  unlink(err_path.c_str());
  return m;
}

// The peak memory of a run on a tiny configuration: what the program needs
// whatever its input. (A child's peak counts what the parent held when it
// forked, so the tests fork while they hold nothing large.)
long baseline_kib() {
  static const long baseline = [] {
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "NAME:X\r\n");
    return run_measured(dir).peak_kib;
  }();
  return baseline;
}

// Memory beyond the baseline is at most `per_byte` times the input, plus a
// fixed allowance.
void expect_memory_within(const Measured& run, double input_bytes, double per_byte) {
  if (!kMemoryMeasured) return;
  const double grown = static_cast<double>(run.peak_kib - baseline_kib()) * 1024.0;
  EXPECT_LE(grown, per_byte * input_bytes + 4.0 * 1024 * 1024)
      << "peak " << run.peak_kib << " KiB, baseline " << baseline_kib() << " KiB";
}

void put_area(const TempDir& dir, const std::string& area,
              const std::vector<std::string>& senders) {
  vftest::make_dir(dir / area);
  for (size_t i = 0; i < senders.size(); ++i)
    vftest::put_message(dir / area, std::to_string(i + 1) + ".MSG", senders[i]);
}

TEST(HostileInput, ConfigurationLineOfTenMegabytes) {
  TempDir dir;
  const size_t length = 10 * 1024 * 1024;
  {  // gone before the run: a child's peak memory counts what its parent held at the fork
    const std::string huge(length, 'x');
    vftest::write_file(dir / "VORNAFEL.CFG", "NAME:" + huge + "\r\nPATH:A\r\nNAME:John Smith\r\n");
  }
  put_area(dir, "A", {"John Smith", std::string(36, 'x')});

  const Measured run = run_measured(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, area_heading("A\\") + deletion(1, "John Smith") + area_end() +
                         area_total(1, "A\\") + grand_total(1));
  EXPECT_TRUE(vftest::exists(dir / "A/2.MSG"));
  expect_memory_within(run, length, 6);
}

// Deletion lines in the order the scan meets the files: the directory's order.
std::string deletions_in_scan_order(const TempDir& dir, const std::string& area,
                                    const std::vector<std::string>& senders,
                                    const std::vector<bool>& deleted) {
  std::string lines;
  for (const std::string& name : vftest::directory_order(dir / area)) {
    const size_t number = std::stoul(name);
    if (number >= 1 && number <= senders.size() && deleted[number - 1])
      lines += deletion(static_cast<int>(number), senders[number - 1]);
  }
  return lines;
}

TEST(HostileInput, TenThousandNames) {
  TempDir dir;
  std::string config = "PATH:A\r\n";
  for (int i = 0; i < 10000; ++i) config += "NAME:Sender " + std::to_string(10000 + i) + "\r\n";
  vftest::write_file(dir / "VORNAFEL.CFG", config);
  const std::vector<std::string> senders = {"Sender 10000", "sender 19999", "Sender 20000",
                                            "SENDER 15000"};
  put_area(dir, "A", senders);
  const std::string killed = deletions_in_scan_order(dir, "A", senders, {true, true, false, true});

  const Measured run = run_measured(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            area_heading("A\\") + killed + area_end() + area_total(3, "A\\") + grand_total(3));
  EXPECT_EQ(vftest::list_dir(dir / "A"), std::vector<std::string>{"3.MSG"});
  expect_memory_within(run, static_cast<double>(config.size()), 16);
}

// Eight messages whose sender fields hold 32 byte values each, 0 to 255 in
// all, the rest of each header a spread of byte values. Every sender that a
// configuration entry can spell is listed, so all but one message go.
TEST(HostileInput, HeadersHoldingEveryByteValue) {
  TempDir dir;
  vftest::make_dir(dir / "A");
  std::string config = "PATH:A\r\n";
  std::vector<std::string> displays;
  std::vector<bool> listed;
  for (int m = 0; m < 8; ++m) {
    std::string header(190, '\0');
    for (int j = 0; j < 32; ++j) header[j] = static_cast<char>(m * 32 + j);
    for (int j = 36; j < 190; ++j) header[j] = static_cast<char>((j * 5 + m) % 256);
    vftest::write_file(dir / ("A/" + std::to_string(m + 1) + ".MSG"), header + "Body.\r");

    // The name ends at its first NUL; leading spaces go (the NULs after it
    // keep trailing ones).
    std::string display = header.substr(0, header.find('\0'));
    display.erase(0, display.find_first_not_of(' '));
    std::string upper = display;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    // A quoted entry holds any byte but a quote, NUL and Ctrl-Z.
    const bool spellable = upper.find_first_of(std::string("\"\x1a", 2)) == std::string::npos;
    if (spellable) config += "\"NAME:" + upper + "\"\r\n";
    displays.push_back(display);
    listed.push_back(spellable);
  }
  ASSERT_FALSE(listed[1]);  // bytes 32 to 63 hold a quote
  vftest::write_file(dir / "VORNAFEL.CFG", config);
  const std::string kept = vftest::read_file(dir / "A/2.MSG");
  const std::string killed = deletions_in_scan_order(dir, "A", displays, listed);

  const Measured run = run_measured(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out,
            area_heading("A\\") + killed + area_end() + area_total(7, "A\\") + grand_total(7));
  EXPECT_EQ(vftest::list_dir(dir / "A"), std::vector<std::string>{"2.MSG"});
  EXPECT_EQ(vftest::read_file(dir / "A/2.MSG"), kept);
}

// Files whose names are not 8.3 names do not exist for the search: among
// 100,000 of them the one message is found, and nothing else is touched.
TEST(HostileInput, HundredThousandNamesThatAreNotEightThree) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "A");
  const char* const shapes[] = {"message-%06d.msg", "%06d.msg.bak", "%d .MSG", "%d.MSGS",
                                "a.b.%d.MSG"};
  const int count = 100000;
  for (int i = 0; i < count; ++i) {
    char name[64];
    std::snprintf(name, sizeof name, shapes[i % 5], i);
    const int fd = open((dir / ("A/" + std::string(name))).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0) << name;
    close(fd);
  }
  vftest::put_message(dir / "A", "7.MSG", "John Smith");

  const Measured run = run_measured(dir);
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, area_heading("A\\") + deletion(7, "John Smith") + area_end() +
                         area_total(1, "A\\") + grand_total(1));
  EXPECT_FALSE(vftest::exists(dir / "A/7.MSG"));
  EXPECT_EQ(vftest::list_dir(dir / "A").size(), static_cast<size_t>(count));
  // The names the search passes over are not kept: memory does not grow with them.
  expect_memory_within(run, 0, 0);
}

// Makes nested directories named `components` under `root`, one by one from
// descriptors, as a path this long cannot be named whole; puts a message of
// John Smith named by each of `messages` in the deepest one, and gives their
// names in the order that directory holds them.
void make_deep_area(const std::string& root, const std::vector<std::string>& components,
                    const std::vector<std::string>& messages, std::vector<std::string>& order) {
  int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
  for (const std::string& component : components) {
    ASSERT_EQ(mkdirat(fd, component.c_str(), 0755), 0);
    const int child = openat(fd, component.c_str(), O_RDONLY | O_DIRECTORY);
    close(fd);
    fd = child;
    ASSERT_GE(fd, 0);
  }
  const std::string message = vftest::message_file("John Smith");
  for (const std::string& name : messages) {
    const int file = openat(fd, name.c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(file, 0);
    ASSERT_EQ(write(file, message.data(), message.size()), static_cast<ssize_t>(message.size()));
    close(file);
  }
  DIR* listing = fdopendir(fd);
  ASSERT_NE(listing, nullptr);
  while (const dirent* entry = readdir(listing))
    if (entry->d_name[0] != '.') order.push_back(entry->d_name);
  closedir(listing);
}

void make_deep_area(const std::string& root, const std::string& component, int depth) {
  std::vector<std::string> order;
  make_deep_area(root, std::vector<std::string>(depth, component), {"1.MSG"}, order);
}

// A path of 4,000 bytes is searched and its message purged; one beyond the
// host's limit of 4,095 bytes is refused whole (never cut, which could name
// another directory): its area shows no files, the run goes on, and it ends
// with status 3 and the area's line on standard error. Either
// path is too long for the line: it starts on a line of its own, and the
// column count (8 bits, so 4001 and 4201 leave columns 161 and 105) puts
// what follows on a new line too.
TEST(HostileInput, PathsOfFourThousandBytesAndBeyond) {
  const struct {
    int depth;  // components of 99 bytes and a backslash each
    bool searched;
  } cases[] = {{40, true}, {42, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth * 100);
    TempDir dir;
    const std::string component(99, 'D');
    ASSERT_NO_FATAL_FAILURE(make_deep_area(dir.path(), component, c.depth));
    std::string path;
    for (int i = 0; i < c.depth; ++i) path += component + "\\";
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:" + path + "\r\nNAME:John Smith\r\n");

    const Measured run = run_measured(dir);
    EXPECT_EQ(run.status, c.searched ? 0 : 3);
    EXPECT_EQ(run.err, c.searched ? "" : "vornafel: area " + path + ": File name too long\n");
    const std::string heading = line("") + line("Scanning ") + line(path) + line(" ...") + line("");
    const std::string total =
        line("") + line("Total of " + std::to_string(c.searched) + " messages deleted from ") +
        line(path) + line("");
    const std::string body =
        c.searched ? deletion(1, "John Smith") + area_end() : vftest::no_files();
    EXPECT_EQ(run.out, heading + body + total + grand_total(c.searched));
  }
}

// An area path of 4,090 bytes, the longest whose search pattern the host
// takes: every message found is opened, read and deleted, though the full
// paths of 10.MSG and 100.MSG pass the host's limit.
TEST(HostileInput, EveryMessageFoundInAnAreaOf4090BytesIsReached) {
  TempDir dir;
  std::vector<std::string> components(40, std::string(99, 'D'));
  components.push_back(std::string(89, 'E'));
  std::vector<std::string> order;
  ASSERT_NO_FATAL_FAILURE(
      make_deep_area(dir.path(), components, {"1.MSG", "10.MSG", "100.MSG"}, order));
  std::string path;
  for (const std::string& component : components) path += component + "\\";
  ASSERT_EQ(path.size(), 4090u);
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:" + path + "\r\nNAME:John Smith\r\n");

  const Measured run = run_measured(dir);
  EXPECT_EQ(run.status, 0);
  std::string lines;
  for (const std::string& name : order) lines += deletion(std::stoi(name), "John Smith");
  const std::string heading = line("") + line("Scanning ") + line(path) + line(" ...") + line("");
  const std::string total =
      line("") + line("Total of 3 messages deleted from ") + line(path) + line("");
  EXPECT_EQ(run.out, heading + lines + area_end() + total + grand_total(3));
}

// Out of descriptors, whether for the area's directory or for a message:
// "Too many files" at the step that needed one, never "** No Files **" and
// a run that looks successful.
TEST(HostileInput, OutOfDescriptorsEndsTheRunWithTooManyFiles) {
  if (vftest::kSanitized)
    GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own (it tests memory "
                    "through a pipe), so with 4 or 5 it reports errors of its own";
  const struct {
    rlim_t limit;  // standard input, output and error, then VORNAFEL.CFG take 0 to 3
    vf::Step step;
  } cases[] = {{4, vf::StoredStep::FindFirst}, {5, vf::StoredStep::OpenMessage}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.limit);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
    put_area(dir, "A", {"John Smith"});
    const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", [&] {
      const rlimit limit{c.limit, c.limit};
      return setrlimit(RLIMIT_NOFILE, &limit) == 0;
    });
    EXPECT_EQ(run.status, vf::kErrorTooManyFiles);
    EXPECT_EQ(run.out, area_heading("A\\") + vf::format_report(vf::kErrorTooManyFiles, c.step));
    EXPECT_TRUE(vftest::exists(dir / "A/1.MSG"));
  }
}

}  // namespace
