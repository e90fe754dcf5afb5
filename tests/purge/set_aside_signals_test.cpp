// Every signal that ends a run (those of timers, supervisors and resource
// limits too) waits while a message is set aside under its private name, so
// no later run finds one left; the run then ends with status 128 + signal,
// in console mode with the terminal given back.
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "console/session.h"
#include "purge/area_files.h"
#include "run/driver.h"
#include "support/fault_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"

namespace {

using vf::host::Call;

std::vector<int> signals_that_end_a_run() {
  std::vector<int> list = {SIGALRM, SIGUSR1, SIGUSR2, SIGXCPU, SIGXFSZ, SIGVTALRM,
                           SIGPROF, SIGIO,   SIGPWR,  SIGSTKFLT, SIGINT, SIGTERM};
  for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) list.push_back(s);
  return list;
}

// A run in a child process whose first unlink, the one that removes the
// message set aside, is preceded by `signal_number`; standard output
// `out_fd` (a terminal: console mode) or captured. Status as a shell shows it.
int run_signalled_at_the_unlink(const std::string& dir, int signal_number, int out_fd) {
  const pid_t pid = fork();
  if (pid == 0) {
    vf::host::FaultHost fault;
    fault.before_call(Call::UnlinkAt, 1, [&] { kill(getpid(), signal_number); });
    vf::host::ScopedHost installed(fault);
    vftest::InDirectory cwd(dir);
    std::string out, err;
    vf::ConsoleSetup setup;
    setup.in_fd = open("/dev/null", O_RDONLY);
    if (out_fd >= 0)
      setup.out_fd = out_fd;
    else
      setup.capture = &out;
    setup.err_capture = &err;
    vf::run_vornafel(setup);
    _exit(99);  // the signal did not end the run
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}

bool has_private_name(const std::string& dir) {
  for (const std::string& name : vftest::list_dir(dir))
    if (name.starts_with(".vornafel-")) return true;
  return false;
}

struct Pty {
  Pty() {
    master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) return;
    slave = open(ptsname(master), O_RDWR | O_NOCTTY | O_CLOEXEC);
  }
  ~Pty() {
    close(master);
    close(slave);
  }
  std::string drain() const {
    std::string got;
    char buf[4096];
    fcntl(master, F_SETFL, O_NONBLOCK);
    for (ssize_t n; (n = read(master, buf, sizeof buf)) > 0;) got.append(buf, static_cast<size_t>(n));
    return got;
  }
  int master = -1;
  int slave = -1;
};

TEST(SetAsideSignals, EverySignalThatEndsARunWaitsUntilTheMessageIsGone) {
  for (const bool console : {false, true}) {
    for (const int signal_number : signals_that_end_a_run()) {
      SCOPED_TRACE(std::string(console ? "console, " : "redirected, ") + strsignal(signal_number));
      vftest::TempDir dir;
      vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:Spammer\r\n");
      vftest::make_dir(dir / "A");
      vftest::put_message(dir / "A", "1.MSG", "Spammer");
      vftest::put_message(dir / "A", "2.MSG", "Spammer");
      Pty pty;
      if (console) {
        ASSERT_GE(pty.slave, 0);
      }
      EXPECT_EQ(run_signalled_at_the_unlink(dir.path(), signal_number, console ? pty.slave : -1),
                128 + signal_number);
      EXPECT_FALSE(has_private_name(dir / "A")) << "a message left under its private name";
      EXPECT_FALSE(vftest::exists(dir / "A/1.MSG")) << "the message set aside was not deleted";
      EXPECT_TRUE(vftest::exists(dir / "A/2.MSG")) << "the run went on after the signal";
      if (console) {
        EXPECT_NE(pty.drain().find("\x18\x1b[r"), std::string::npos) << "screen not given back";
      }
    }
  }
}

}  // namespace
