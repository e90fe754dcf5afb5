// A purge while another process writes the area, as a tosser does: it keeps
// adding messages of a listed sender, and holds a POSIX write lock on one
// message that it rewrites again and again. Nothing added after the area's
// listing was taken is visited; the locked message is passed over; every
// message that was there before is purged or kept as the names say; nothing
// the writer wrote is lost or changed by the purge.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <set>
#include <string>
#include <thread>

#include "runtime/host.h"
#include "purge/area_files.h"
#include "support/inprocess_run.h"
#include "support/forwarding_host.h"
#include "support/harness.h"

namespace {

constexpr int kInitial = 300;      // 1.MSG to 300.MSG; the odd ones from the listed sender
constexpr int kFirstAdded = 1000;  // the writer's messages: 1000.MSG, 1001.MSG, ...
constexpr int kMostAdded = 20000;
constexpr int kAddedDuringThePurge = 5;  // at least, between the listing and the end of the purge

std::string initial_sender(int n) { return n % 2 ? "John Smith" : "Jane Doe"; }

std::string added_message(int index) {
  return vftest::message_file("John Smith", "Added " + std::to_string(index) + ".\r");
}

std::string locked_version(int version) {
  char body[32];
  std::snprintf(body, sizeof body, "Version %06d.\r", version);
  return vftest::message_file("John Smith", body);
}

// Shared between the test and the writer process.
struct Shared {
  std::atomic<int> added{0};    // messages the writer has finished
  std::atomic<int> version{0};  // the locked message's last version written
  std::atomic<bool> locked{false};
  std::atomic<bool> stop{false};
};

bool write_all(int fd, const std::string& bytes, off_t at) {
  return pwrite(fd, bytes.data(), bytes.size(), at) == static_cast<ssize_t>(bytes.size());
}

// The writer: locks 1.MSG and rewrites it now and then, and adds messages
// one after another (created, written, closed) until told to stop.
[[noreturn]] void writer(const std::string& area, Shared& shared) {
  const int locked = open((area + "/1.MSG").c_str(), O_RDWR);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (locked < 0 || fcntl(locked, F_SETLK, &lock) != 0) _exit(1);
  shared.locked = true;
  for (int i = 0; !shared.stop && i < kMostAdded; ++i) {
    const std::string name = area + "/" + std::to_string(kFirstAdded + i) + ".MSG";
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || !write_all(fd, added_message(i), 0)) _exit(2);
    close(fd);
    shared.added = i + 1;
    if (i % 8 == 0) {
      const int version = shared.version + 1;
      if (!write_all(locked, locked_version(version), 0)) _exit(3);
      shared.version = version;
    }
  }
  _exit(0);
}

// The real host, noting what the purge opens and how many messages the
// writer had finished when the area's listing was complete.
class Watcher final : public vf::host::ForwardingHost {
 public:
  explicit Watcher(const Shared& shared) : shared_(shared) {}

  std::set<std::string> opened;
  int added_when_listed = -1;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    opened.insert(path);
    return inner_.openat(dirfd, path, flags, mode);
  }
  // Once the listing is complete, the purge goes on only after the writer
  // has added a few more messages: on a fast machine the purge could end
  // before the writer's next one, and the test would show nothing.
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    const ssize_t got = inner_.getdents(fd, buffer, size);
    if (got == 0 && added_when_listed < 0) {
      added_when_listed = shared_.added;
      const int awaited = added_when_listed + kAddedDuringThePurge;
      for (int i = 0; i < 2000 && shared_.added < awaited; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return got;
  }

 private:
  const Shared& shared_;
};

template <class Condition>
bool wait_until(Condition condition) {
  for (int i = 0; i < 2000 && !condition(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return condition();
}

TEST(ConcurrentWriter, PurgeSeesTheListingAndPassesOverTheLockedMessage) {
  vftest::TempDir dir;
  const std::string area = dir / "A";
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:John Smith\r\n");
  vftest::make_dir(area);
  for (int n = 1; n <= kInitial; ++n)
    vftest::put_message(area, std::to_string(n) + ".MSG", initial_sender(n));
  const auto before = vftest::tree(area);

  void* memory =
      mmap(nullptr, sizeof(Shared), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(memory, MAP_FAILED);
  Shared& shared = *new (memory) Shared;
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) writer(area, shared);

  // The purge starts while the writer is busy.
  ASSERT_TRUE(wait_until([&] { return shared.locked && shared.added >= 50; }));
  Watcher watcher(shared);
  vftest::Run run;
  {
    vf::host::ScopedHost scoped(watcher);
    run = vftest::run_here(dir.path());
  }
  const int added_after_run = shared.added;
  shared.stop = true;
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "writer failed: " << status;
  EXPECT_GT(added_after_run, watcher.added_when_listed)
      << "the writer did not write during the purge";
  EXPECT_EQ(run.status, 0) << run.out;

  const auto after = vftest::tree(area);
  size_t deleted = 0;
  // What was there before the purge: gone exactly when listed, but the locked one.
  for (int n = 1; n <= kInitial; ++n) {
    const std::string name = std::to_string(n) + ".MSG";
    const bool goes = n != 1 && initial_sender(n) == "John Smith";
    EXPECT_EQ(after.count(name), goes ? 0u : 1u) << name;
    if (goes) ++deleted;
    if (!goes && n != 1) {
      EXPECT_EQ(after.at(name), before.at(name)) << name;
    }
  }
  EXPECT_TRUE(watcher.opened.count("1.MSG")) << "the locked message was not tried";
  EXPECT_EQ(vftest::read_file(area + "/1.MSG"), locked_version(shared.version))
      << "the locked message is not what the writer last wrote";
  // What the writer added: never visited when begun after the listing; kept whole unless deleted.
  for (int i = 0; i < shared.added; ++i) {
    const std::string name = std::to_string(kFirstAdded + i) + ".MSG";
    if (i > watcher.added_when_listed) {
      EXPECT_EQ(watcher.opened.count(name), 0u) << name << " visited, begun after the listing";
    }
    if (after.count(name)) {
      EXPECT_EQ(vftest::read_file(area + "/" + name), added_message(i)) << name;
    } else {
      EXPECT_TRUE(watcher.opened.count(name)) << name << " lost";
      ++deleted;
    }
  }
  EXPECT_EQ(after.size(), kInitial + shared.added - deleted) << "files the writer did not write";
  size_t lines = 0;
  for (size_t at = run.out.find("Killed message #"); at != std::string::npos;
       at = run.out.find("Killed message #", at + 1))
    ++lines;
  EXPECT_EQ(lines, deleted) << "the deletions printed are not the deletions made";
  munmap(memory, sizeof(Shared));
}

}  // namespace
