// The JAM purge over real files: the careful opens, the lock against other
// processes' fcntl locks, and files replaced under the purge.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "purge/area_scan.h"
#include "purge/jam_fake_files.h"
#include "purge/jam_image.h"
#include "formats/jam/jam_dos.h"
#include "formats/jam/jam_purge.h"
#include "support/harness.h"

namespace vftest {
namespace {

using namespace std::chrono_literals;
using jam::Problem;

// Byte 0, length 1, as a tosser locks it (a classic fcntl lock).
struct flock byte_zero(short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  // A length of 0 would stretch the lock to the end of the file; 1 keeps it to the first byte.
  lock.l_len = 1;
  return lock;
}

// Another process tries the tosser's lock once: true when it got it.
bool tosser_gets_lock(const std::string& jhr) {
  // The try needs a process of its own because classic fcntl locks belong to the process. A lock
  // the child wins goes when it exits, so the probe leaves the file free again.
  const pid_t pid = fork();
  if (pid == 0) {
    const int fd = ::open(jhr.c_str(), O_RDWR);
    struct flock lock = byte_zero(F_WRLCK);
    // _exit skips the exit handlers and buffered output copied from the test process. A failed
    // open counts as not getting the lock.
    _exit(fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1);
  }
  int status = -1;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another process holding the tosser's lock until told to let go.
class TosserHoldingLock {
 public:
  // Returns only once the child has answered 'y', so the lock is held from the end of
  // construction.
  explicit TosserHoldingLock(const std::string& jhr) {
    if (pipe(answers_) != 0 || pipe(orders_) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    // hold() never returns, so the child cannot run on into the test's own code.
    if (pid_ == 0) hold(jhr);
    char ok = 'n';
    if (::read(answers_[0], &ok, 1) != 1 || ok != 'y') throw std::runtime_error("lock not taken");
  }
  // SIGKILL ends the child whether it still waits for the order or already sits in pause(). The
  // kernel drops its lock with it, and waitpid makes sure that has happened.
  ~TosserHoldingLock() {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    for (int fd : {answers_[0], answers_[1], orders_[0], orders_[1]}) ::close(fd);
  }
  TosserHoldingLock(const TosserHoldingLock&) = delete;
  TosserHoldingLock& operator=(const TosserHoldingLock&) = delete;

  // Waits for the child's answer, sent after F_UNLCK, so the lock is free on return. Good for one
  // call: afterwards the child reads no more orders, and a second call would wait for an answer
  // that never comes.
  void release() {
    char c = 'r';
    if (::write(orders_[1], &c, 1) != 1 || ::read(answers_[0], &c, 1) != 1)
      throw std::runtime_error("lock not released");
  }

 private:
  [[noreturn]] void hold(const std::string& jhr) {
    const int fd = ::open(jhr.c_str(), O_RDWR);
    struct flock lock = byte_zero(F_WRLCK);
    char c = fd >= 0 && fcntl(fd, F_SETLK, &lock) == 0 ? 'y' : 'n';
    if (::write(answers_[1], &c, 1) != 1 || ::read(orders_[0], &c, 1) != 1) _exit(1);
    lock = byte_zero(F_UNLCK);
    fcntl(fd, F_SETLK, &lock);
    if (::write(answers_[1], &c, 1) != 1) _exit(1);
    // Staying alive with the descriptor open means the lock was freed by F_UNLCK, not by the
    // process ending.
    pause();
    _exit(0);
  }

  pid_t pid_ = -1;
  // In each pair [0] is the read end and [1] the write end; answers go from child to parent,
  // orders from parent to child.
  int answers_[2] = {-1, -1};
  int orders_[2] = {-1, -1};
};

// Runs a test's hook before the first of some calls.
class HookedFiles final : public ForwardingJamFiles {
 public:
  using ForwardingJamFiles::ForwardingJamFiles;
  std::function<void()> before_open_for_writing, before_first_lock, before_first_write;

  jam::Io write_at(jam::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    // The hook runs ahead of the forwarded call, so it sees the files before any byte has changed.
    run_once(before_first_write);
    return ForwardingJamFiles::write_at(f, offset, from, count);
  }
  jam::Failure open_for_writing() override {
    run_once(before_open_for_writing);
    return ForwardingJamFiles::open_for_writing();
  }
  Lock try_lock(int& error) override {
    run_once(before_first_lock);
    return ForwardingJamFiles::try_lock(error);
  }

 private:
  static void run_once(std::function<void()>& hook) {
    if (!hook) return;
    // Taken out before it runs, so a hook that leads back into the same call is not started again.
    std::function<void()> h = std::move(hook);
    // A moved-from std::function is in an unspecified state, so it is emptied explicitly.
    hook = nullptr;
    h();
  }
};

// Sets neither the deleted bit (0x80 of the top byte) nor the locked bit (0x40), so the messages
// are open to the purge.
constexpr uint32_t kEcho = 0x01000000;

class JamDos : public testing::Test {
 protected:
  JamDos() {
    // Positions 0, 2 and 4 match "SPAMMER", letter case and trailing spaces aside. Numbering
    // starts at 1, so they are messages 1, 3 and 5.
    for (const char* s : {"Spammer", "Friend", "spammer  ", "Friend", "SPAMMER"}) base_.add_sender(s, kEcho);
    write_file(jhr_, base_.jhr);
    write_file(jdx_, base_.jdx);
    write_file(dir_ / "base.jdt", std::string(500, 't'));
    write_file(dir_ / "base.jlr", std::string(16, 'l'));
  }

  std::unique_ptr<jam::DosJamFiles> open_base() {
    // The check below is an EXPECT because gtest's ASSERT macros work only in functions returning
    // void.
    jam::Failure failure;
    std::unique_ptr<jam::DosJamFiles> files = jam::DosJamFiles::open(jhr_, jdx_, failure);
    EXPECT_FALSE(failure) << jam::describe(failure);
    return files;
  }

  // The base purged of "SPAMMER" as a run purges it, on `files`.
  AreaScan purge(jam::JamFiles& files, jam::Clock& clock) {
    AreaScan scan = scan_jam_files(files, clock, {"SPAMMER"});
    // A test may purge twice; the numbers are those of the latest run.
    killed_.clear();
    for (const auto& [number, sender] : scan.killed) killed_.push_back(number);
    return scan;
  }

  // Reads by path: after pack() this checks the new files, and the old ones need their links.
  void expect_untouched() {
    EXPECT_EQ(read_file(jhr_), base_.jhr);
    EXPECT_EQ(read_file(jdx_), base_.jdx);
  }

  // A pack: new files with the same bytes renamed into the base's place;
  // the old ones stay reachable through links.
  void pack() {
    ASSERT_EQ(link(jhr_.c_str(), (dir_ / "old.jhr").c_str()), 0);
    ASSERT_EQ(link(jdx_.c_str(), (dir_ / "old.jdx").c_str()), 0);
    // With identical bytes, the contents cannot give the exchange away; only the files' identity
    // differs.
    write_file(dir_ / "new.jhr", base_.jhr);
    write_file(dir_ / "new.jdx", base_.jdx);
    ASSERT_EQ(rename((dir_ / "new.jhr").c_str(), jhr_.c_str()), 0);
    ASSERT_EQ(rename((dir_ / "new.jdx").c_str(), jdx_.c_str()), 0);
  }

  // Declared ahead of the paths, which are initialised from it.
  const TempDir dir_;
  const std::string jhr_ = dir_ / "base.jhr";
  const std::string jdx_ = dir_ / "base.jdx";
  JamImage base_;
  std::vector<uint64_t> killed_;
};

TEST_F(JamDos, OpenRefusesWhatIsNotARegularFile) {
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  // The link leads to the good index, so only its being a link can get it refused.
  ASSERT_EQ(symlink(jdx_.c_str(), (dir_ / "link").c_str()), 0);
  // `error` is the errno of an open that failed, and 0 where the open worked but the file was of
  // the wrong kind.
  const struct {
    std::string jhr, jdx;
    Problem problem;
    int error;
  } rows[] = {
      {dir_ / "none.jhr", jdx_, Problem::kOpen, ENOENT},
      {jhr_, dir_ / "none.jdx", Problem::kOpen, ENOENT},
      {dir_ / "fifo", jdx_, Problem::kNotRegularFile, 0},  // and the open does not wait for a writer
      {jhr_, dir_ / "link", Problem::kOpen, ELOOP},
      {jhr_, dir_.path(), Problem::kNotRegularFile, 0},
  };
  for (const auto& row : rows) {
    jam::Failure failure;
    EXPECT_EQ(jam::DosJamFiles::open(row.jhr, row.jdx, failure), nullptr) << row.jhr << row.jdx;
    EXPECT_EQ(failure.problem, row.problem) << row.jhr << row.jdx;
    EXPECT_EQ(failure.error, row.error) << row.jhr << row.jdx;
  }
}

TEST_F(JamDos, PurgesRealFilesTheReferenceWay) {
  const JamImage expected = deleted_at(base_, {0, 2, 4});
  {
    auto files = open_base();
    HookedFiles hooked(*files);
    bool tosser_locked_out = false;
    // The probe runs at the first write, when the lock must already be held. The flag starts
    // false, so a purge that writes nothing fails the test too.
    hooked.before_first_write = [&] { tosser_locked_out = !tosser_gets_lock(jhr_); };
    const AreaScan out = purge(hooked, jam::system_clock());
    EXPECT_EQ(out.err, "");
    EXPECT_EQ(killed_, (std::vector<uint64_t>{1, 3, 5}));
    EXPECT_TRUE(tosser_locked_out);
    EXPECT_TRUE(tosser_gets_lock(jhr_));  // released, the files still open
  }
  EXPECT_EQ(read_file(jhr_), expected.jhr);
  EXPECT_EQ(read_file(jdx_), expected.jdx);
  EXPECT_EQ(read_file(dir_ / "base.jdt"), std::string(500, 't'));
  EXPECT_EQ(read_file(dir_ / "base.jlr"), std::string(16, 'l'));
  EXPECT_EQ(list_dir(dir_.path()), (std::vector<std::string>{"base.jdt", "base.jdx", "base.jhr", "base.jlr"}));

  auto again = open_base();  // a second run finds nothing more to do
  const AreaScan out = purge(*again, jam::system_clock());
  EXPECT_TRUE(killed_.empty());
  EXPECT_EQ(out.out.find("No Files"), std::string::npos);  // the two messages kept are there
  EXPECT_EQ(read_file(jhr_), expected.jhr);
}

TEST_F(JamDos, ATossersLockIsRetriedForTenSecondsThenGivenUp) {
  // fcntl locks are advisory: the scan still reads the base, and the purge is stopped only when it
  // tries the lock.
  TosserHoldingLock tosser(jhr_);
  auto files = open_base();
  FakeClock clock;
  const AreaScan out = purge(*files, clock);
  EXPECT_EQ(out.err, jam_problem_line({Problem::kLockTimeout}));
  EXPECT_EQ(clock.slept, 10s);
  // 100 sleeps of 100 ms make the 10 s. They pass on the fake clock alone, so the test does not
  // really wait.
  EXPECT_EQ(clock.sleeps, 100);
  EXPECT_TRUE(killed_.empty());
  expect_untouched();
  tosser.release();
  EXPECT_TRUE(tosser_gets_lock(jhr_));
}

TEST_F(JamDos, ATossersLockLetGoWhileRetrying) {
  TosserHoldingLock tosser(jhr_);
  auto files = open_base();
  FakeClock clock;
  clock.on_sleep = [&] {
    // The count is raised before the hook runs, so the tosser lets go during the third sleep and
    // the next try succeeds, after 3 x 100 ms.
    if (clock.sleeps == 3) tosser.release();
  };
  const AreaScan out = purge(*files, clock);
  EXPECT_EQ(out.err, "");
  EXPECT_EQ(clock.slept, 300ms);
  EXPECT_EQ(killed_, (std::vector<uint64_t>{1, 3, 5}));
  EXPECT_EQ(read_file(jhr_), deleted_at(base_, {0, 2, 4}).jhr);
}

// The lock is an open-file-description lock: it keeps tossers out, and
// closing another descriptor of the file in this process does not lose it.
TEST_F(JamDos, OurLockKeepsTossersOut) {
  auto files = open_base();
  // Comes before try_lock because an exclusive fcntl lock needs a descriptor open for writing.
  ASSERT_FALSE(files->open_for_writing());
  int error = 0;
  ASSERT_EQ(files->try_lock(error), jam::JamFiles::Lock::kHeld);
  EXPECT_FALSE(tosser_gets_lock(jhr_));
  const int other = ::open(jhr_.c_str(), O_RDWR);
  ASSERT_GE(other, 0);
  ::close(other);
  EXPECT_FALSE(tosser_gets_lock(jhr_));
  files->unlock();
  EXPECT_TRUE(tosser_gets_lock(jhr_));

  // Possible only after the unlock above, or the constructor would throw. A lock held elsewhere
  // must come back as kBusy, not as an error.
  TosserHoldingLock tosser(jhr_);
  EXPECT_EQ(files->try_lock(error), jam::JamFiles::Lock::kBusy);
}

TEST_F(JamDos, PackedBetweenTheScanAndTheLock) {
  auto files = open_base();
  HookedFiles hooked(*files);
  // By the first try the files are already open for writing, so the lock lands on the old ones and
  // the exchange has to be noticed under it.
  hooked.before_first_lock = [&] { pack(); };
  const AreaScan out = purge(hooked, jam::system_clock());
  EXPECT_EQ(out.err, jam_problem_line({Problem::kReplaced}));
  EXPECT_TRUE(killed_.empty());
  EXPECT_EQ(read_file(dir_ / "old.jhr"), base_.jhr);
  EXPECT_EQ(read_file(dir_ / "old.jdx"), base_.jdx);
  expect_untouched();
  // Probes the old file, since that is the one the purge locked; base.jhr is another file by now.
  EXPECT_TRUE(tosser_gets_lock(dir_ / "old.jhr"));
}

TEST_F(JamDos, ReplacedBeforeTheFirstDeletion) {
  auto files = open_base();
  HookedFiles hooked(*files);
  // One step earlier than the test above: the exchange comes before the opening for writing, and
  // is reported as a different problem.
  hooked.before_open_for_writing = [&] { pack(); };
  const AreaScan out = purge(hooked, jam::system_clock());
  EXPECT_EQ(out.err, jam_problem_line({Problem::kNotTheScannedFiles}));
  EXPECT_EQ(read_file(dir_ / "old.jhr"), base_.jhr);
  expect_untouched();
}

}  // namespace
}  // namespace vftest
