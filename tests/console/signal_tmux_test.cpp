// SIGINT (the interrupt key), SIGQUIT (the quit key), SIGTERM and SIGHUP
// while a large area is purged on a terminal: the run ends at once with
// status 128 + signal and no report, the terminal gets back its modes and its
// whole screen (the shell's output scrolls every row again), and every
// message is untouched or gone. SIGTSTP (the suspend key) gives the terminal
// back while the run is stopped; after fg the report goes on below.
#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/harness.h"
#include "support/stop_probe.h"
#include "tmux_pane.h"

namespace {

using vftest::TempDir;
using vftest::TmuxPane;

using TerminalSignals = vftest::TmuxTest;  // skipped without tmux

constexpr int kMessages = 10000;

// The process of the built program whose current directory is `dir`: the
// one this test started in its pane. 0 while there is none.
pid_t program_in(const std::string& dir) {
  char binary[PATH_MAX];
  char where[PATH_MAX];
  if (!realpath(VORNAFEL_BINARY, binary) || !realpath(dir.c_str(), where)) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (struct dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    char exe[PATH_MAX], cwd[PATH_MAX];
    const std::string base = std::string("/proc/") + e->d_name;
    const ssize_t n = readlink((base + "/exe").c_str(), exe, sizeof exe - 1);
    const ssize_t m = readlink((base + "/cwd").c_str(), cwd, sizeof cwd - 1);
    if (n <= 0 || m <= 0) continue;
    exe[n] = cwd[m] = '\0';
    if (std::string(exe) == binary && std::string(cwd) == where) found = pid;
  }
  closedir(proc);
  return found;
}

// After `seq 1 30` on a 25-row screen that scrolls whole: 7 to 30 on rows 1
// to 24, the cursor on the last row.
void expect_whole_screen_scrolled(TmuxPane& pane) {
  std::vector<std::string> rows;
  for (int n = 7; n <= 30; ++n) rows.push_back(std::to_string(n));
  rows.resize(25);
  EXPECT_EQ(pane.screen(), rows);
  EXPECT_EQ(pane.cursor(), std::make_pair(25, 1));
}

TEST_F(TerminalSignals, EndTheRunWithTheTerminalGivenBack) {
  for (int signal_number : {SIGINT, SIGQUIT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    // The missing area's line is held back while the report has the screen,
    // and a signal ends the run before it is written.
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:MISSING\r\nPATH:A\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "A");
    for (int n = 1; n <= kMessages; ++n)
      vftest::put_message(dir / "A", std::to_string(n) + ".MSG", "John Smith");
    const auto before = vftest::tree(dir / "A");

    // The shell outlives the interrupt and quit keys, which reach the whole pane.
    TmuxPane pane(dir, 80, 25,
                  {"trap true INT QUIT; printf '\\033[H\\033[2J'; stty -g > modes.before", "",
                   "stty -g > modes.after; seq 1 30"});
    pane.start();
    ASSERT_TRUE(pane.wait_for_text("Killed message #"));
    if (signal_number == SIGINT) {
      pane.send_key_named("C-c");
    } else if (signal_number == SIGQUIT) {
      pane.send_key_named("C-\\");
    } else {
      const pid_t pid = program_in(dir.path());
      ASSERT_GT(pid, 0);
      ASSERT_EQ(kill(pid, signal_number), 0);
    }
    ASSERT_EQ(pane.wait_for_exit(), 128 + signal_number) << "the run was not cut short";
    EXPECT_EQ(vftest::read_file(dir / "modes.after"), vftest::read_file(dir / "modes.before"));
    expect_whole_screen_scrolled(pane);
    EXPECT_EQ(pane.received().find(" of module VORNAFEL"), std::string::npos)
        << "a report after a signal";
    EXPECT_EQ(pane.received().find("vornafel:"), std::string::npos) << "a held line after a signal";

    const auto after = vftest::tree(dir / "A");
    EXPECT_GT(after.size(), 0u);
    for (const auto& [name, content] : after)
      EXPECT_EQ(before.at(name), content) << name << " changed";
  }
}

// The shell runs the program as a job of its own (set -m), so the suspend
// key stops the program alone; the status 148 it then records says so. The
// shell prints while the program is stopped, and continues it on a sign.
// (noflsh: else the terminal itself discards output not shown yet when the
// key is pressed, and a report line may be lost before it reaches the screen.)
vftest::PaneRun stopped_and_continued() {
  return {"set -m; stty noflsh; printf '\\033[H\\033[2J'; stty -g > modes.before", "",
          "stty -g > modes.stopped; seq 1 30; touch printed\n"
          "while [ ! -e continue ]; do sleep 0.01; done\n"
          "fg; echo $? > fg.tmp; mv fg.tmp fg.status; stty -g > modes.after; seq 1 30"};
}

void expect_modes_as_before(const TempDir& dir, const char* file) {
  EXPECT_EQ(vftest::read_file(dir / file), vftest::read_file(dir / "modes.before")) << file;
}

// Starts the run, presses the suspend key once `text` shows, and checks the
// terminal while the run is stopped: its modes and its whole screen are the
// shell's again.
void suspend_when(TmuxPane& pane, const TempDir& dir, const std::string& text) {
  pane.start();
  ASSERT_TRUE(pane.wait_for_text(text));
  pane.send_key_named("C-z");
  ASSERT_EQ(pane.wait_for_exit(), 128 + SIGTSTP) << "the run was not stopped";
  ASSERT_TRUE(pane.wait_for_file("printed"));
  pane.settle();
  expect_whole_screen_scrolled(pane);
  expect_modes_as_before(dir, "modes.stopped");
}

TEST_F(TerminalSignals, SuspendGivesTheScreenBackAndFgTakesItAgain) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "A");
  for (int n = 1; n <= kMessages; ++n)
    vftest::put_message(dir / "A", std::to_string(n) + ".MSG", "John Smith");

  TmuxPane pane(dir, 80, 25, stopped_and_continued());
  ASSERT_NO_FATAL_FAILURE(suspend_when(pane, dir, "Killed message #"));
  vftest::write_file(dir / "continue", "");
  ASSERT_TRUE(pane.wait_for_file("fg.status"));
  pane.settle();
  EXPECT_EQ(vftest::read_file(dir / "fg.status"), "0\n");
  expect_modes_as_before(dir, "modes.after");
  expect_whole_screen_scrolled(pane);  // after the run

  // The whole history, in order: report lines, the shell's 30 lines while
  // stopped, the rest of the report below them, whole, the totals last. The
  // terminal itself echoes the key as "^Z" where its cursor is: when the key
  // comes while a line waits for room on its way to the screen, the echo can
  // land in that line (once, and nothing else may).
  std::vector<std::string> lines = pane.history();
  const std::regex killed("Killed message # (\\d+) +from: John Smith");
  size_t shell_30 = lines.size(), total_at = lines.size();
  std::set<int> numbers;
  size_t killed_lines = 0, killed_after_shell = 0, echoes = 0;
  for (size_t i = 0; i < lines.size(); ++i) {
    std::smatch m;
    if (lines[i] == "30" && shell_30 == lines.size()) shell_30 = i;
    if (lines[i] == "Total of 10000 messages deleted from A\\") total_at = i;
    if (lines[i].find("Killed") == std::string::npos) continue;
    ++killed_lines;
    if (const size_t echo = lines[i].find("^Z"); echo != std::string::npos && echoes++ == 0)
      lines[i].erase(echo, 2);
    ASSERT_TRUE(std::regex_match(lines[i], m, killed)) << "a line cut or overwritten: " << lines[i];
    numbers.insert(std::stoi(m[1].str()));
    killed_after_shell += i > shell_30;
  }
  EXPECT_EQ(killed_lines, static_cast<size_t>(kMessages));
  EXPECT_EQ(numbers.size(), static_cast<size_t>(kMessages));
  EXPECT_GT(killed_after_shell, 0u) << "no report after fg";
  EXPECT_LT(killed_after_shell, static_cast<size_t>(kMessages)) << "no report before the stop";
  EXPECT_GT(total_at, shell_30);
  EXPECT_LT(total_at, lines.size());
  EXPECT_TRUE(vftest::list_dir(dir / "A").empty());
}

// Stopped while it waits for a key after a report: the keys are read
// without echo again after fg.
TEST_F(TerminalSignals, SuspendDuringTheEndOfRunPrompt) {
  TempDir dir;  // no VORNAFEL.CFG: error 53, then the prompt
  TmuxPane pane(dir, 80, 25, stopped_and_continued());
  ASSERT_NO_FATAL_FAILURE(suspend_when(pane, dir, "Hit any key to return to system"));
  vftest::write_file(dir / "continue", "");
  usleep(300 * 1000);  // fg, and the program back at its wait
  EXPECT_FALSE(vftest::exists(dir / "fg.status")) << "the prompt did not wait after fg";
  pane.send_keys("q");
  ASSERT_TRUE(pane.wait_for_file("fg.status"));
  pane.settle();
  EXPECT_EQ(vftest::read_file(dir / "fg.status"), "53\n");
  expect_modes_as_before(dir, "modes.after");
  const std::string reason = "vornafel: VORNAFEL.CFG (in " + dir.path() + "): No such file or directory";
  for (const std::string& line : pane.history()) {
    if (line == reason) continue;  // held back, then written after the key; its path may hold a q
    EXPECT_EQ(line.find('q'), std::string::npos) << "the key was echoed: " << line;
  }
}

}  // namespace


namespace {

// Ctrl-Z while a JAM base's lock is held: the run stops only once the lock is
// released, and after fg it ends with its whole report.
TEST_F(TerminalSignals, SuspendDuringAJamHoldWaitsForTheLocksRelease) {
  constexpr int kJamMessages = 90000;
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BIG\r\nNAME:John Smith\r\n");
  vftest::put_big_base(dir, kJamMessages);
  const int probe = open((dir / "BIG.jhr").c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(probe, 0);
  TmuxPane pane(dir, 80, 25,
                {"set -m; stty noflsh", "",
                 "touch printed; while [ ! -e continue ]; do sleep 0.01; done\n"
                 "fg; echo $? > fg.tmp; mv fg.tmp fg.status"});
  pane.start();
  pid_t pid = 0;
  while (pid == 0 || !vftest::lock_held(probe)) {
    if (pid == 0) pid = program_in(dir.path());
    ASSERT_FALSE(pane.ended()) << "the run ended before it took the lock";
  }
  pane.send_key_named("C-z");
  const vftest::StopSeen seen = vftest::watch_stop(pid, probe);
  EXPECT_FALSE(seen.stopped_with_lock) << "stopped with the lock held";
  EXPECT_TRUE(seen.stopped) << "not stopped";
  EXPECT_LT(seen.late_ms, 100) << "stopped " << seen.late_ms << " ms after the hold's end";
  ASSERT_EQ(pane.wait_for_exit(), 128 + SIGTSTP);
  EXPECT_FALSE(vftest::lock_held(probe)) << "the lock is held while the run is stopped";
  vftest::write_file(dir / "continue", "");
  ASSERT_TRUE(pane.wait_for_file("fg.status"));
  close(probe);
  EXPECT_EQ(vftest::read_file(dir / "fg.status"), "0\n");
  pane.settle();
  const std::vector<std::string> lines = pane.history();
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " " + std::to_string(kJamMessages / 3 * 2) + " Messages Deleted"),
            lines.end())
      << "no full report after fg";
}

// The O_NONBLOCK bit of the shell's descriptor on the pane, from /proc.
bool shares_nonblocking(const std::string& fdinfo) {
  const size_t at = fdinfo.find("flags:");
  return at == std::string::npos || (std::stoul(fdinfo.substr(at + 6), nullptr, 8) & O_NONBLOCK);
}

// Output stopped (Ctrl-S) with the run's output waiting: a fatal signal still
// ends it at once, nothing it shares with the shell is left non-blocking,
// and after Ctrl-Q the shell reads its next command.
TEST_F(TerminalSignals, AFatalSignalEndsTheRunWhileOutputIsStopped) {
  for (int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "A");
    for (int n = 1; n <= kMessages; ++n)
      vftest::put_message(dir / "A", std::to_string(n) + ".MSG", "John Smith");
    TmuxPane pane(dir, 80, 25,
                  {"trap true INT QUIT", "",
                   "cat /proc/$$/fdinfo/0 > fdinfo.after; read next; echo \"$next\" > next"});
    pane.start();
    ASSERT_TRUE(pane.wait_for_text("Killed message #"));
    pane.send_key_named("C-s");
    pid_t pid = program_in(dir.path());
    ASSERT_GT(pid, 0);
    // The run writes on until the terminal holds no more, then waits.
    for (int i = 0; i < 200 && vftest::process_state(pid) != 'S'; ++i) usleep(10 * 1000);
    usleep(300 * 1000);
    ASSERT_EQ(kill(pid, signal_number), 0);
    const auto sent = std::chrono::steady_clock::now();
    while (!pane.ended() && std::chrono::steady_clock::now() - sent < std::chrono::seconds(2))
      usleep(10 * 1000);
    EXPECT_TRUE(pane.ended()) << "still running 2 s after the signal";
    if (!pane.ended()) kill(pid, SIGKILL);
    EXPECT_EQ(pane.wait_for_exit(), 128 + signal_number);
    ASSERT_TRUE(pane.wait_for_file("fdinfo.after"));
    EXPECT_FALSE(shares_nonblocking(vftest::read_file(dir / "fdinfo.after")))
        << vftest::read_file(dir / "fdinfo.after");
    pane.send_key_named("C-q");
    pane.send_keys("echo-me\n");
    ASSERT_TRUE(pane.wait_for_file("next")) << "the shell did not read its next command";
    EXPECT_EQ(vftest::read_file(dir / "next"), "echo-me\n");
  }
}

}  // namespace
