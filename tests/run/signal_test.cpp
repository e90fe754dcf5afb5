// SIGINT, SIGTERM and SIGHUP in the middle of a large area, output
// redirected: the run ends at once with status 128 + signal and no report,
// every line it printed is whole, and every message is either untouched or
// gone, gone only if its sender is listed, and reported if gone (but the one
// whose line the signal may have cut off).
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <map>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/harness.h"

namespace {

constexpr int kMessages = 6000;  // every third is from a sender not listed

std::string sender_of(int number) { return number % 3 == 0 ? "Somebody Else" : "John Smith"; }

// Runs the built program in `dir` (with `args`), reads its output as it comes, and sends
// `signal_number` once `lines_before` deletion lines have arrived.
vftest::RunResult run_and_signal(const std::string& dir, int signal_number, int lines_before,
                                 const std::vector<std::string>& args = {}) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<char*> argv = {const_cast<char*>(VORNAFEL_BINARY)};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open("/dev/null", O_RDWR);
    if (in < 0 || chdir(dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out[1], 1);
    dup2(in, 2);
    close(out[0]);
    execv(VORNAFEL_BINARY, argv.data());
    _exit(127);
  }
  close(out[1]);
  vftest::RunResult result;
  bool sent = false;
  char buf[4096];
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) != 0;) {
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    result.out.append(buf, static_cast<size_t>(n));
    if (!sent &&
        static_cast<int>(std::count(result.out.begin(), result.out.end(), '#')) >= lines_before) {
      kill(pid, signal_number);
      sent = true;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return result;
}

TEST(Signals, EndTheRunAtOnceAndLeaveNoMessageHalfHandled) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "A");
    for (int n = 1; n <= kMessages; ++n)
      vftest::put_message(dir / "A", std::to_string(n) + ".MSG", sender_of(n));
    const auto before = vftest::tree(dir / "A");

    const vftest::RunResult run = run_and_signal(dir.path(), signal_number, 100);
    EXPECT_EQ(run.status, 128 + signal_number);
    EXPECT_EQ(run.out.find(" of module VORNAFEL"), std::string::npos) << "a report after a signal";
    EXPECT_EQ(run.out.find("Messages Deleted"), std::string::npos) << "the run was not cut short";
    EXPECT_TRUE(run.out.ends_with("\r\n")) << "a line cut in half";

    std::set<std::string> reported;
    const std::regex killed("Killed message # (\\d+) +from: John Smith\r\n");
    for (std::sregex_iterator it(run.out.begin(), run.out.end(), killed), end; it != end; ++it)
      reported.insert((*it)[1].str() + ".MSG");
    EXPECT_GE(reported.size(), 100u);

    const auto after = vftest::tree(dir / "A");
    size_t gone_unreported = 0;
    for (const auto& [name, content] : before) {
      auto it = after.find(name);
      if (it != after.end()) {
        EXPECT_EQ(it->second, content) << name << " changed";
        EXPECT_EQ(reported.count(name), 0u) << name << " reported but still there";
      } else {
        EXPECT_EQ(sender_of(std::stoi(name)), "John Smith")
            << name << " gone, not from a listed sender";
        gone_unreported += reported.count(name) == 0;
      }
    }
    EXPECT_LE(gone_unreported, 1u) << "deleted without being reported";
  }
}

// The log of a run a signal ended: whole lines, every deletion logged after
// its report line (the last may be missing), and no end line.
TEST(Signals, ALogEndsWithItsLastDeletionAndNoEndLine) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "A");
  for (int n = 1; n <= kMessages; ++n)
    vftest::put_message(dir / "A", std::to_string(n) + ".MSG", sender_of(n));

  const vftest::RunResult run = run_and_signal(dir.path(), SIGTERM, 100, {"--log", "run.log"});
  EXPECT_EQ(run.status, 128 + SIGTERM);
  std::vector<std::string> reported;
  const std::regex killed("Killed message # (\\d+) +from: John Smith\r\n");
  for (std::sregex_iterator it(run.out.begin(), run.out.end(), killed), end; it != end; ++it)
    reported.push_back((*it)[1].str());

  const std::string log = vftest::read_file(dir / "run.log");
  EXPECT_TRUE(log.ends_with("\n")) << "a line cut in half";
  std::vector<std::string> events;
  const std::regex line("[-+:T0-9]{25}\t([a-z-]+)(?:\tA\\\\\t(\\d+)\tJohn Smith)?[^\n]*\n");
  std::vector<std::string> logged;
  for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
    events.push_back((*it)[1]);
    if ((*it)[1] == "delete") logged.push_back((*it)[2]);
  }
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.size(), static_cast<size_t>(std::count(log.begin(), log.end(), '\n')));
  EXPECT_EQ(events.front(), "start");
  EXPECT_EQ(std::count(events.begin(), events.end(), "delete"), static_cast<long>(events.size()) - 1);
  ASSERT_LE(logged.size(), reported.size());
  EXPECT_GE(logged.size() + 1, reported.size());
  EXPECT_TRUE(std::equal(logged.begin(), logged.end(), reported.begin()));
}

}  // namespace
