// The console session: start, report, end-of-run prompt and end, in process.
#include "console/session.h"

#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <string>

#include "console/printlist.h"
#include "support/harness.h"

namespace {

using vf::Sep;

vf::ConsoleSetup capture_into(std::string& out) {
  vf::ConsoleSetup setup;
  setup.capture = &out;
  return setup;
}

TEST(Session, RedirectedReportFollowsWhatWasPrinted) {
  std::string out;
  vf::console_start(capture_into(out));
  vf::print_text("Scanning ", Sep::Join);
  vf::print_text("D:\\X\\", Sep::Join);
  vf::console_report(53, vf::Step::ConfigOpen);
  vf::console_end_of_run_prompt();  // standard output is no console: nothing
  vf::console_end();
  vf::console_end();
  const std::string head = "Scanning D:\\X\\";
  ASSERT_EQ(out.substr(0, head.size()), head);
  EXPECT_TRUE(vftest::report_matches(out.substr(head.size()), "File not found", 0)) << out;
}

TEST(Session, EveryStartIsAFreshRun) {
  std::string first;
  vf::console_start(capture_into(first));
  vf::print_text("123456789", Sep::Join);
  vf::console_end();
  EXPECT_EQ(first, "123456789");

  std::string second;
  vf::console_start(capture_into(second));
  vf::print_text("", Sep::Zone);  // from column 1: a whole zone
  vf::print_text("x", Sep::End);
  vf::console_end();
  EXPECT_EQ(second, std::string(14, ' ') + "x\r\n");
  EXPECT_EQ(first, "123456789");
}

// --- console mode on a pseudo-terminal ---

// Runs `body` in a child whose controlling terminal, standard input and
// standard output are a pty; the test plays the terminal on the master side.
// The body gets a descriptor that await_go blocks on until release().
class PtyRun {
 public:
  explicit PtyRun(const std::function<int(int go)>& body) {
    winsize ws{};
    ws.ws_row = 10;
    ws.ws_col = 40;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &ws) != 0) throw std::runtime_error("openpty");
    if (pipe(go_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      close(master_);
      setsid();
      ioctl(slave, TIOCSCTTY, 0);
      dup2(slave, 0);
      dup2(slave, 1);
      close(go_[1]);
      _exit(body(go_[0]));
    }
    close(slave);
    close(go_[0]);
  }
  ~PtyRun() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(master_);
    close(go_[1]);
  }

  // Reads what the child writes until `text` has come, answering the cursor
  // query as a terminal does.
  bool wait_for(const std::string& text) {
    while (seen_.find(text) == std::string::npos) {
      pollfd p{master_, POLLIN, 0};
      if (poll(&p, 1, 5000) <= 0) return false;
      char buf[256];
      const ssize_t n = read(master_, buf, sizeof buf);
      if (n <= 0) return false;
      seen_.append(buf, static_cast<size_t>(n));
      if (seen_.find("\x1b[6n", answered_) != std::string::npos) {
        answered_ = seen_.size();
        send("\x1b[3;1R");
      }
    }
    return true;
  }
  void send(const std::string& bytes) { (void)!write(master_, bytes.data(), bytes.size()); }
  void release() { (void)!write(go_[1], "g", 1); }  // lets a child blocked in await_go go on
  bool running() { return waitpid(pid_, &status_, WNOHANG) == 0; }
  int exit_status() {
    if (!reaped_) waitpid(pid_, &status_, 0);
    reaped_ = true;
    return WIFEXITED(status_) ? WEXITSTATUS(status_) : 128 + WTERMSIG(status_);
  }
  const std::string& seen() const { return seen_; }

 private:
  int master_ = -1;
  int go_[2] = {-1, -1};
  pid_t pid_ = -1;
  int status_ = 0;
  bool reaped_ = false;
  std::string seen_;
  size_t answered_ = 0;
};

void await_go(int fd) {
  char c;
  (void)!read(fd, &c, 1);
}

TEST(ConsoleSession, PromptDiscardsTypedAheadKeysAndWaitsForOne) {
  PtyRun run([](int go) {
    termios before;
    tcgetattr(0, &before);
    vf::console_start(vf::ConsoleSetup{});
    vf::print_text("line", Sep::End);
    vf::console_report(53, vf::Step::ConfigOpen);
    await_go(go);
    vf::console_end_of_run_prompt();
    vf::console_end();
    termios after;
    tcgetattr(0, &after);
    const bool same = before.c_lflag == after.c_lflag && before.c_iflag == after.c_iflag &&
                      before.c_cc[VMIN] == after.c_cc[VMIN];
    return same ? 0 : 1;
  });
  ASSERT_TRUE(run.wait_for("File not found")) << run.seen();
  run.send("zz");  // typed before the prompt
  usleep(100 * 1000);
  run.release();
  ASSERT_TRUE(run.wait_for("Hit any key to return to system")) << run.seen();
  usleep(100 * 1000);
  EXPECT_TRUE(run.running()) << "the prompt did not wait";
  run.send("k");
  EXPECT_EQ(run.exit_status(), 0);  // and the settings as they were
  run.wait_for("\x1b[r");
  const std::string after = run.seen().substr(run.seen().find("system") + 6);
  EXPECT_EQ(after.find('k'), std::string::npos) << "the key was echoed";
  // Row 3 at the start, "line" on it, the report wrapped on rows 5 and 6,
  // the prompt on row 8: the cursor ends on row 9.
  EXPECT_EQ(after.substr(0, 6), "\x1b[9;1H") << after;
}

TEST(ConsoleSession, FatalSignalEndsTheRunWithTheTerminalGivenBack) {
  PtyRun run([](int) {
    vf::console_start(vf::ConsoleSetup{});
    vf::print_text("working", Sep::End);
    raise(SIGTERM);
    return 0;
  });
  ASSERT_TRUE(run.wait_for("working"));
  EXPECT_EQ(run.exit_status(), 128 + SIGTERM);
  run.wait_for("\x1b[r");
  EXPECT_NE(run.seen().find("\x1b[1;9r"), std::string::npos) << run.seen();
  EXPECT_NE(run.seen().find("working"), std::string::npos);
  EXPECT_NE(run.seen().find("\x18\x1b[r\x1b[4;1H"), std::string::npos) << run.seen();
}

TEST(ConsoleSession, IgnoredHangupStaysIgnored) {
  PtyRun run([](int) {
    signal(SIGHUP, SIG_IGN);
    vf::console_start(vf::ConsoleSetup{});
    raise(SIGHUP);
    vf::console_end();
    return 7;
  });
  EXPECT_EQ(run.exit_status(), 7);
}

}  // namespace
