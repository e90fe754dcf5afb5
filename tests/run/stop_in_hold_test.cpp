// A stop signal (Ctrl-Z, or SIGTTIN and SIGTTOU from the terminal) that
// comes while a JAM base's lock is held waits until the lock is released:
// a tosser is never kept from the base for as long as the run is stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "support/harness.h"
#include "support/stop_probe.h"

namespace {

TEST(JamStopRun, AStopDuringAHoldWaitsUntilTheLockIsReleased) {
  constexpr int kMessages = 90000;
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BIG\r\nNAME:John Smith\r\n");
    vftest::put_big_base(dir, kMessages);
    const int probe = open((dir / "BIG.jhr").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const int out = open((dir / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // A process group of its own under this one: never orphaned, as the
    // kernel drops stop signals to an orphaned group (CTest's may be one).
    vftest::Started started =
        vftest::start_vornafel(dir.path(), {}, out, [] { setpgid(0, 0); });
    close(out);

    while (!vftest::lock_held(probe) && vftest::process_state(started.pid) != 'Z') {
    }
    ASSERT_TRUE(vftest::lock_held(probe)) << "the run ended before it took the lock";
    kill(started.pid, stop);
    const vftest::StopSeen seen = vftest::watch_stop(started.pid, probe);
    EXPECT_FALSE(seen.stopped_with_lock) << "stopped with the lock held";
    EXPECT_TRUE(seen.stopped) << "not stopped";
    EXPECT_LT(seen.late_ms, 100) << "stopped " << seen.late_ms << " ms after the hold's end";
    usleep(200 * 1000);
    EXPECT_FALSE(vftest::lock_held(probe)) << "the lock is held while the run is stopped";

    kill(started.pid, SIGCONT);
    const vftest::RunResult run = vftest::finish_vornafel(started);
    close(probe);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    const std::string report = vftest::read_file(dir / "report");
    const std::string total = "\r\n " + std::to_string(kMessages / 3 * 2) + " Messages Deleted\r\n";
    EXPECT_TRUE(report.ends_with(total)) << report.substr(report.size() > 200 ? report.size() - 200 : 0);
  }
}

}  // namespace
