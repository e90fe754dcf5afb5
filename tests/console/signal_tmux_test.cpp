// SIGINT (the interrupt key), SIGTERM and SIGHUP while a large area is purged
// on a terminal: the run ends at once with status 128 + signal and no report,
// the terminal gets back its modes and its whole screen (the shell's output
// scrolls every row again), and every message is untouched or gone.
#include <dirent.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/harness.h"
#include "tmux_pane.h"

namespace {

using vftest::TempDir;
using vftest::TmuxPane;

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

TEST(TerminalSignals, EndTheRunWithTheTerminalGivenBack) {
  for (int signal_number : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(strsignal(signal_number));
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "A");
    for (int n = 1; n <= kMessages; ++n)
      vftest::put_message(dir / "A", std::to_string(n) + ".MSG", "John Smith");
    const auto before = vftest::tree(dir / "A");

    // The shell outlives the interrupt key, which reaches the whole pane.
    TmuxPane pane(dir, 80, 25,
                  {"trap true INT; printf '\\033[H\\033[2J'; stty -g > modes.before", "",
                   "stty -g > modes.after; seq 1 30"});
    pane.start();
    ASSERT_TRUE(pane.wait_for_text("Killed message #"));
    if (signal_number == SIGINT) {
      pane.send_key_named("C-c");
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

    const auto after = vftest::tree(dir / "A");
    EXPECT_GT(after.size(), 0u);
    for (const auto& [name, content] : after)
      EXPECT_EQ(before.at(name), content) << name << " changed";
  }
}

}  // namespace
