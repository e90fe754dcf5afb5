// Message files as a hostile tester arranges them: swapped for FIFOs,
// symlinks and sockets after the listing, leased, locked, read-only,
// immutable, append-only, owned by another user, on a read-only mount, or
// failing to read. None of them is followed, waited on, opened for writing,
// judged on bytes it did not supply or deleted; the run goes on with the next.
#include <fcntl.h>
#include <linux/fs.h>
#include <pwd.h>
#include <sched.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "formats/stored/stored_steps.h"
#include "runtime/runerror.h"
#include "purge/area_files.h"
#include "runtime/host.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"

namespace {

using vf::host::Call;
using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::put_message;

constexpr const char* kConfiguration = "PATH:A\r\nNAME:John Smith\r\n";

// The report of a run over area A that deletes the listed sender's messages
// `numbers`, in this order (the directory's).
std::string report_deleting(const std::vector<int>& numbers) {
  std::string lines;
  for (int number : numbers) lines += deletion(number, "John Smith");
  const int count = static_cast<int>(numbers.size());
  return area_heading("A\\") + lines + area_end() + area_total(count, "A\\") + grand_total(count);
}

// The numbers of the files named in `deleted`, in the order area A holds them.
std::vector<int> in_directory_order(const std::string& area, const std::vector<std::string>& deleted) {
  std::vector<int> numbers;
  for (const std::string& name : vftest::directory_order(area))
    for (const std::string& gone : deleted)
      if (name == gone) numbers.push_back(std::stoi(name));
  return numbers;
}

// A scratch directory with VORNAFEL.CFG and area A holding `listed` (from
// John Smith) and `others` (from Jane Doe).
struct Scratch {
  vftest::TempDir dir;
  std::string area = dir / "A";
  Scratch(const std::vector<std::string>& listed, const std::vector<std::string>& others = {},
          const std::string& configuration = kConfiguration) {
    vftest::write_file(dir / "VORNAFEL.CFG", configuration);
    vftest::make_dir(area);
    for (const std::string& name : listed) put_message(area, name, "John Smith");
    for (const std::string& name : others) put_message(area, name, "Jane Doe");
  }
  std::string operator/(const std::string& relative) const { return dir / relative; }
};

// Every open of a message asks for reading only, never follows a symlink
// and never waits; no open of the run asks for writing.
void expect_careful_opens(const vftest::OpenLog& log) {
  int messages = 0;
  for (const vftest::OpenLog::Open& open : log.opens) {
    EXPECT_EQ(open.flags & O_ACCMODE, O_RDONLY) << open.name << " opened for writing";
    if (!open.name.ends_with(".MSG")) continue;
    ++messages;
    EXPECT_NE(open.flags & O_NOFOLLOW, 0) << open.name;
    EXPECT_NE(open.flags & O_NONBLOCK, 0) << open.name;
  }
  EXPECT_GT(messages, 0) << "no message was opened";
}

// How many opens a run makes before it opens its first message: those of a
// run whose area holds none.
uint64_t opens_before_messages() {
  Scratch empty({});
  vf::host::FaultHost counter;
  vf::host::ScopedHost scoped(counter);
  EXPECT_EQ(vftest::run_here(empty.dir.path()).status, 0);
  return counter.calls(Call::OpenAt);
}

// Ends the test process with a message if a run blocks: no purge may wait.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) {
    struct sigaction action {};
    action.sa_handler = [](int) {
      const char text[] = "\nthe run blocked: the watchdog ended it\n";
      if (write(2, text, sizeof text - 1) < 0) _exit(4);
      _exit(3);
    };
    sigaction(SIGALRM, &action, &previous_);
    alarm(seconds);
  }
  ~Watchdog() {
    alarm(0);
    sigaction(SIGALRM, &previous_, nullptr);
  }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

 private:
  struct sigaction previous_ {};
};

// Tells whether anything opened or read `path` since the watch began.
class AccessWatch {
 public:
  explicit AccessWatch(const std::string& path) : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    if (fd_ < 0 || inotify_add_watch(fd_, path.c_str(), IN_OPEN | IN_ACCESS) < 0)
      ADD_FAILURE() << "cannot watch " << path;
  }
  ~AccessWatch() { close(fd_); }
  AccessWatch(const AccessWatch&) = delete;
  AccessWatch& operator=(const AccessWatch&) = delete;
  bool touched() const {
    char events[4096];
    return read(fd_, events, sizeof events) > 0;
  }

 private:
  int fd_;
};

int bind_socket(const std::string& path) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
  if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    ADD_FAILURE() << "cannot bind a socket at " << path;
  return fd;
}

// A listed sender's 1.MSG replaced, after the listing and before its open,
// by something that is not a regular file, or by another file than the one
// listed: passed over without following a symlink, waiting on a FIFO or
// ending the run; 2.MSG is deleted.
TEST(SwappedAfterTheListing, WhatIsNotTheListedFileIsPassedOverUnfollowedAndUnread) {
  const uint64_t opens_before = opens_before_messages();
  struct Case {
    const char* what;
    // Puts the thing in place of `entry`; gives a descriptor to close after the run, or -1.
    std::function<int(const std::string& entry, const std::string& outside)> swap;
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& entry, const std::string&) {
         EXPECT_EQ(unlink(entry.c_str()), 0);
         EXPECT_EQ(mkfifo(entry.c_str(), 0644), 0);
         return -1;
       }},
      {"a symlink to a message outside the area",
       [](const std::string& entry, const std::string& outside) {
         EXPECT_EQ(unlink(entry.c_str()), 0);
         EXPECT_EQ(symlink((outside + "/T.MSG").c_str(), entry.c_str()), 0);
         return -1;
       }},
      {"a symlink to a FIFO", [](const std::string& entry, const std::string& outside) {
         EXPECT_EQ(unlink(entry.c_str()), 0);
         EXPECT_EQ(symlink((outside + "/FIFO").c_str(), entry.c_str()), 0);
         return -1;
       }},
      {"a socket", [](const std::string& entry, const std::string&) {
         EXPECT_EQ(unlink(entry.c_str()), 0);
         return bind_socket(entry);
       }},
      {"another message renamed over it", [](const std::string& entry, const std::string& outside) {
         put_message(outside, "NEW.MSG", "John Smith");
         EXPECT_EQ(std::rename((outside + "/NEW.MSG").c_str(), entry.c_str()), 0);
         return -1;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch({"1.MSG", "2.MSG"});
    const std::string outside = scratch / "OUT";
    vftest::make_dir(outside);
    put_message(outside, "T.MSG", "John Smith");
    ASSERT_EQ(mkfifo((outside + "/FIFO").c_str(), 0644), 0);
    const std::string target = vftest::read_file(outside + "/T.MSG");
    AccessWatch message_watch(outside + "/T.MSG");
    AccessWatch fifo_watch(outside + "/FIFO");

    vftest::OpenLog log;
    vf::host::FaultHost fault(log);
    int to_close = -1;
    struct stat swapped {};
    fault.before_call(Call::OpenAt, opens_before + 1, [&] {
      to_close = c.swap(scratch.area + "/1.MSG", outside);
      EXPECT_EQ(lstat((scratch.area + "/1.MSG").c_str(), &swapped), 0);
    });
    vftest::Run run;
    {
      Watchdog watchdog(30);
      vf::host::ScopedHost scoped(fault);
      run = vftest::run_here(scratch.dir.path());
    }
    if (to_close >= 0) close(to_close);

    EXPECT_EQ(run.status, 0) << run.out;
    EXPECT_EQ(run.out, report_deleting({2}));
    EXPECT_FALSE(message_watch.touched()) << "the symlink's target was opened";
    EXPECT_FALSE(fifo_watch.touched()) << "the FIFO outside the area was opened";
    EXPECT_EQ(vftest::read_file(outside + "/T.MSG"), target);
    struct stat st;
    ASSERT_EQ(lstat((scratch.area + "/1.MSG").c_str(), &st), 0);
    EXPECT_EQ(st.st_ino, swapped.st_ino) << "what was swapped in is gone";
    EXPECT_EQ(st.st_mode, swapped.st_mode);
    EXPECT_FALSE(vftest::exists(scratch.area + "/2.MSG"));
    expect_careful_opens(log);
  }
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

// A run in `scratch` with every open logged: of the listed sender's
// messages only 1.MSG goes, every other file stays as it is, and no open
// asks for writing.
void expect_only_the_first_deleted(const Scratch& scratch) {
  auto expected = vftest::tree(scratch.dir.path());
  expected.erase("A/1.MSG");

  vftest::OpenLog log;
  vftest::Run run;
  {
    vf::host::ScopedHost scoped(log);
    run = vftest::run_here(scratch.dir.path());
  }
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, report_deleting({1}));
  EXPECT_EQ(vftest::tree(scratch.dir.path()), expected);
  expect_careful_opens(log);
}

// The verdicts of a read-write open, reached without one: a message DOS
// would refuse to open for writing is not counted, reported or deleted.
TEST(WriteRefusal, ReadOnlyAndLockedMessagesArePassedOverWithoutAnOpenForWriting) {
  Scratch scratch({"1.MSG", "2.MSG", "3.MSG", "4.MSG"}, {"5.MSG"});
  ASSERT_EQ(chmod((scratch.area + "/2.MSG").c_str(), 0444), 0);
  vftest::LockHolder write_lock(scratch.area + "/3.MSG", F_WRLCK);
  vftest::LockHolder read_lock(scratch.area + "/4.MSG", F_RDLCK);
  expect_only_the_first_deleted(scratch);
}

// Sets inode flags (chattr) for the lifetime of the object.
class InodeFlags {
 public:
  InodeFlags(const std::string& path, int flags) : path_(path) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    int old = 0;
    if (fd >= 0 && ioctl(fd, FS_IOC_GETFLAGS, &old) == 0) {
      int wanted = old | flags;
      set_ = ioctl(fd, FS_IOC_SETFLAGS, &wanted) == 0;
      old_ = old;
    }
    if (fd >= 0) close(fd);
  }
  ~InodeFlags() {
    const int fd = open(path_.c_str(), O_RDONLY | O_CLOEXEC);
    if (set_ && fd >= 0 && ioctl(fd, FS_IOC_SETFLAGS, &old_) != 0)
      ADD_FAILURE() << "cannot clear the flags of " << path_;
    if (fd >= 0) close(fd);
  }
  InodeFlags(const InodeFlags&) = delete;
  InodeFlags& operator=(const InodeFlags&) = delete;
  bool set() const { return set_; }

 private:
  std::string path_;
  int old_ = 0;
  bool set_ = false;
};

TEST(WriteRefusal, ImmutableAndAppendOnlyMessagesArePassedOver) {
  Scratch scratch({"1.MSG", "2.MSG", "3.MSG"});
  InodeFlags immutable(scratch.area + "/2.MSG", FS_IMMUTABLE_FL);
  InodeFlags append_only(scratch.area + "/3.MSG", FS_APPEND_FL);
  if (!immutable.set() || !append_only.set())
    GTEST_SKIP() << "cannot make a file immutable or append-only here (the file system or a "
                    "missing CAP_LINUX_IMMUTABLE refuses it)";
  expect_only_the_first_deleted(scratch);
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

// A header read that fails supplied nothing of the message: it is not
// judged, not even by an empty name that its unread header would match.
// A device failure still ends the run.
TEST(FailingHeaderRead, TheMessageIsNotJudgedOnBytesItNeverSupplied) {
  const std::string configuration = "PATH:A\r\nNAME:\r\n";
  const auto reads_of_a_run = [&] {
    Scratch trial({}, {"1.MSG"}, configuration);
    vf::host::FaultHost counter;
    vf::host::ScopedHost scoped(counter);
    EXPECT_EQ(vftest::run_here(trial.dir.path()).status, 0);
    return counter.calls(Call::Read);  // the last one is the header's
  };
  const uint64_t header_read = reads_of_a_run();
  const struct {
    const char* what;
    int error;
    uint16_t report;  // 0: the run goes on
  } cases[] = {{"EPERM", EPERM, 0}, {"EACCES", EACCES, 0}, {"EIO", EIO, vf::kErrorDeviceIo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Scratch scratch({}, {"1.MSG"}, configuration);
    const auto before = vftest::tree(scratch.dir.path());
    vf::host::FaultHost fault;
    fault.fail_call(Call::Read, header_read, c.error);
    vftest::Run run;
    {
      vf::host::ScopedHost scoped(fault);
      run = vftest::run_here(scratch.dir.path());
    }
    if (c.report) {
      EXPECT_EQ(run.status, c.report);
      EXPECT_EQ(run.out, area_heading("A\\") + vf::format_report(c.report, vf::StoredStep::ReadHeader));
    } else {
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, report_deleting({}));
    }
    EXPECT_EQ(vftest::tree(scratch.dir.path()), before);
  }
}

}  // namespace
