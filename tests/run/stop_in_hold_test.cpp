// A stop signal (Ctrl-Z, or SIGTTIN and SIGTTOU from the terminal) that
// comes while a JAM base's lock is held waits until the lock is released:
// a tosser is never kept from the base for as long as the run is stopped.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "purge/jam_image.h"
#include "support/harness.h"

namespace {

using Clock = std::chrono::steady_clock;
using vftest::JamImage;

constexpr uint32_t kEcho = 0x01000000;

// Whether another process holds a lock on byte 0 of the file open on `fd`,
// as a tosser asks before it writes.
bool lock_held(int fd) {
  struct flock probe {};
  probe.l_type = F_WRLCK;
  probe.l_whence = SEEK_SET;
  probe.l_start = 0;
  probe.l_len = 1;
  return fcntl(fd, F_OFD_GETLK, &probe) == 0 && probe.l_type != F_UNLCK;
}

// The state letter of a process in /proc (R, S, T, ...), or 0 when it is gone.
char process_state(pid_t pid) {
  const std::string stat = vftest::read_file("/proc/" + std::to_string(pid) + "/stat");
  const size_t close_paren = stat.rfind(')');
  return close_paren == std::string::npos || close_paren + 2 >= stat.size() ? 0
                                                                          : stat[close_paren + 2];
}

// A base of `messages` messages, two of three from the listed sender, at dir/BIG.
void put_big_base(const vftest::TempDir& dir, int messages) {
  JamImage image(1, 0, messages);
  for (int i = 0; i < messages; ++i) image.add_sender(i % 3 != 2 ? "John Smith" : "Jane Doe", kEcho);
  vftest::write_file(dir / "BIG.jhr", image.jhr);
  vftest::write_file(dir / "BIG.jdx", image.jdx);
  vftest::write_file(dir / "BIG.jdt", "");
  vftest::write_file(dir / "BIG.jlr", "");
}

TEST(JamStopRun, AStopDuringAHoldWaitsUntilTheLockIsReleased) {
  constexpr int kMessages = 90000;
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BIG\r\nNAME:John Smith\r\n");
    put_big_base(dir, kMessages);
    const int probe = open((dir / "BIG.jhr").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    const int out = open((dir / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    vftest::Started started = vftest::start_vornafel(dir.path(), {}, out);
    close(out);

    while (!lock_held(probe) && process_state(started.pid) != 'Z') {
    }
    ASSERT_TRUE(lock_held(probe)) << "the run ended before it took the lock";
    kill(started.pid, stop);
    while (lock_held(probe) && process_state(started.pid) != 'T') {
    }
    const Clock::time_point released = Clock::now();
    EXPECT_FALSE(lock_held(probe)) << "stopped with the lock held";
    while (process_state(started.pid) != 'T' && Clock::now() - released < std::chrono::seconds(2)) {
    }
    const auto late = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - released);
    EXPECT_EQ(process_state(started.pid), 'T') << "not stopped";
    EXPECT_LT(late.count(), 100) << "stopped " << late.count() << " ms after the hold's end";
    usleep(200 * 1000);
    EXPECT_FALSE(lock_held(probe)) << "the lock is held while the run is stopped";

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
