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
#include "purge/hostile_scratch.h"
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
using vftest::hostile::report_deleting;
using vftest::hostile::Scratch;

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
