// A run whose standard descriptors were all closed, in the test process:
// they are opened on /dev/null, and no file of the run takes their numbers.
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "run/driver.h"
#include "run/standard_area.h"
#include "run/standard_fds.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"

namespace {

using vftest::TempDir;
using vftest::standard::make_area;

// Notes the lowest descriptor any open of the run is given.
class LowestOpened final : public vf::host::ForwardingHost {
 public:
  int lowest = 1 << 30;
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    const int fd = inner_.openat(dirfd, path, flags, mode);
    if (fd >= 0 && fd < lowest) lowest = fd;
    return fd;
  }
};

// The run inside a child whose standard descriptors are all closed: they
// become /dev/null, and every file the run opens has a number above them.
TEST(StandardDescriptors, NoFileOfTheRunTakesAStandardNumber) {
  TempDir dir;
  make_area(dir);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    for (int fd = 0; fd < 3; ++fd) close(fd);
    const vf::StandardDescriptors standard = vf::open_standard_descriptors();
    struct stat st;
    for (int fd = 0; fd < 3; ++fd)
      if (fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode) || st.st_rdev != makedev(1, 3)) _exit(20 + fd);
    if (!standard.output_was_closed || standard.failed_fd >= 0) _exit(30);
    LowestOpened watch;
    vf::host::ScopedHost installed(watch);
    vftest::InDirectory cwd(dir.path());
    const int status = vf::run_vornafel(vf::ConsoleSetup{});
    _exit(status != 0 ? 40 : watch.lowest < 3 ? 10 + watch.lowest : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "10 + n: descriptor n opened by the run; 20 + n: n is not "
                                       "/dev/null; 30: not told; 40: the run failed";
  EXPECT_FALSE(vftest::exists(dir / "mail/echo/1.MSG"));
}

}  // namespace
