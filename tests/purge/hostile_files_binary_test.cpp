// Message files a hostile tester arranges, met by the built program: leased,
// writable only by another user, on a read-only mount. None of them is
// waited on or deleted; the run goes on with the next.
#include <fcntl.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "formats/stored/stored_steps.h"
#include "purge/area_files.h"
#include "purge/hostile_scratch.h"
#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_heading;
using vftest::hostile::report_deleting;
using vftest::hostile::Scratch;

// The numbers of the files named in `deleted`, in the order area A holds them.
std::vector<int> in_directory_order(const std::string& area, const std::vector<std::string>& deleted) {
  std::vector<int> numbers;
  for (const std::string& name : vftest::directory_order(area))
    for (const std::string& gone : deleted)
      if (name == gone) numbers.push_back(std::stoi(name));
  return numbers;
}

// Another process holding a write lease on a file until destroyed (as
// Samba's kernel oplocks take). The lease break it is told of is ignored.
class LeaseHolder {
 public:
  explicit LeaseHolder(const std::string& path) {
    int ready[2];
    if (pipe(ready) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ == 0) {
      signal(SIGIO, SIG_IGN);
      const int fd = ::open(path.c_str(), O_RDONLY);
      int error = fd < 0 ? errno : fcntl(fd, F_SETLEASE, F_WRLCK) == 0 ? 0 : errno;
      if (::write(ready[1], &error, sizeof error) != sizeof error) _exit(1);
      pause();
      _exit(0);
    }
    ::close(ready[1]);
    if (::read(ready[0], &error_, sizeof error_) != sizeof error_) error_ = EIO;
    ::close(ready[0]);
  }
  ~LeaseHolder() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  LeaseHolder(const LeaseHolder&) = delete;
  LeaseHolder& operator=(const LeaseHolder&) = delete;
  int error() const { return error_; }  // 0 while the lease is held

 private:
  pid_t pid_;
  int error_ = 0;
};

TEST(Lease, AMessageUnderAWriteLeaseIsPassedOverAndTheNextDeleted) {
  Scratch scratch({"1.MSG", "2.MSG"});
  const std::string leased = vftest::read_file(scratch.area + "/1.MSG");
  vftest::RunResult run;
  {
    // Gone before the file is read again: an open of the test's own would
    // wait for the lease break that the holder ignores.
    LeaseHolder lease(scratch.area + "/1.MSG");
    if (lease.error() != 0) GTEST_SKIP() << "no write lease here: " << std::strerror(lease.error());
    run = vftest::run_vornafel(scratch.dir.path());
  }
  EXPECT_EQ(run.status, 0) << run.out;
  EXPECT_EQ(run.out, report_deleting({2}));
  EXPECT_EQ(run.err, "");
  EXPECT_FALSE(vftest::exists(scratch.area + "/2.MSG"));
  EXPECT_EQ(vftest::read_file(scratch.area + "/1.MSG"), leased);
}

// As an unprivileged user: a message of another owner that this user may
// not write is passed over; one the owner lets others write goes, as does
// the user's own.
TEST(WriteRefusal, AMessageThisUserMayNotWriteIsPassedOver) {
  if (geteuid() != 0)
    GTEST_SKIP() << "needs root, to give messages to root and run the program as nobody";
  const passwd* nobody = getpwnam("nobody");
  if (!nobody) GTEST_SKIP() << "there is no user nobody to run the program as";
  const uid_t uid = nobody->pw_uid;
  const gid_t gid = nobody->pw_gid;

  Scratch scratch({"1.MSG", "2.MSG", "3.MSG"});
  ASSERT_EQ(chmod(scratch.dir.path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(scratch.area.c_str(), 0777), 0);
  ASSERT_EQ(chmod((scratch.area + "/2.MSG").c_str(), 0666), 0);
  ASSERT_EQ(chown((scratch.area + "/3.MSG").c_str(), uid, gid), 0);
  const std::string kept = vftest::read_file(scratch.area + "/1.MSG");
  const std::string expected =
      report_deleting(in_directory_order(scratch.area, {"2.MSG", "3.MSG"}));

  const vftest::RunResult run = vftest::run_vornafel_as(scratch.dir.path(), uid, gid);
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(vftest::list_dir(scratch.area), std::vector<std::string>{"1.MSG"});
  EXPECT_EQ(vftest::read_file(scratch.area + "/1.MSG"), kept);
}

// In a child: `path` becomes a read-only bind mount of itself, in a mount
// namespace of the child's own.
bool mount_read_only(const std::string& path) {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount(path.c_str(), path.c_str(), nullptr, MS_BIND, nullptr) == 0 &&
         mount(nullptr, path.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
}

bool can_mount_read_only(const std::string& path) {
  const pid_t pid = fork();
  if (pid == 0) _exit(mount_read_only(path) ? 0 : 1);
  int status = 0;
  return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// As on a write-protected DOS disk: every message is opened, read and
// judged; the first delete is refused with "Permission denied".
TEST(ReadOnlyMount, MessagesAreJudgedAndTheFirstDeleteIsRefused) {
  Scratch scratch({"2.MSG"}, {"1.MSG", "3.MSG"});
  if (!can_mount_read_only(scratch.dir.path()))
    GTEST_SKIP() << "cannot make a read-only mount here (needs CAP_SYS_ADMIN for a mount "
                    "namespace)";
  const auto before = vftest::tree(scratch.dir.path());
  const auto read_only = [&] { return mount_read_only(scratch.dir.path()); };

  const vftest::RunResult run = vftest::run_vornafel(scratch.dir.path(), {}, "/dev/null", read_only);
  EXPECT_EQ(run.status, vf::kErrorPermissionDenied);
  EXPECT_EQ(run.out, area_heading("A\\") +
                         vf::format_report(vf::kErrorPermissionDenied, vf::StoredStep::DeleteMessage));

  const vftest::RunResult dry =
      vftest::run_vornafel(scratch.dir.path(), {"--dry-run"}, "/dev/null", read_only);
  EXPECT_EQ(dry.status, 0);
  EXPECT_EQ(dry.out, "Dry run: no message is deleted.\r\n" + report_deleting({2}));
  EXPECT_EQ(vftest::tree(scratch.dir.path()), before);
}

}  // namespace
