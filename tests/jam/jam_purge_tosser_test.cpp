// The JAM purge while crashmail tosses into the same base: every tossed
// message is there afterwards unless it is a listed sender's, crashmail
// never times out on the lock, and jamnntpd reads the result.
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "peers.h"
#include "purge/area_scan.h"
#include "purge/jam_fake_files.h"
#include "formats/jam/jam_dos.h"
#include "formats/jam/jam_purge.h"
#include "support/harness.h"

namespace {

namespace jam = vf::jam;

// Writes that take 5 ms each, so that holds of the lock last as long as
// they may and a tosser meets them; the longest hold, from the lock calls.
class SlowWrites final : public vftest::ForwardingJamFiles {
 public:
  using ForwardingJamFiles::ForwardingJamFiles;
  jam::Io write_at(jam::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    usleep(5000);
    return ForwardingJamFiles::write_at(f, offset, from, count);
  }
  Lock try_lock(int& error) override {
    const Lock lock = ForwardingJamFiles::try_lock(error);
    if (lock == Lock::kHeld) held_since_ = jam::system_clock().now();
    return lock;
  }
  void unlock() override {
    ForwardingJamFiles::unlock();
    longest_hold = std::max(longest_hold, jam::Clock::Duration(jam::system_clock().now() - held_since_));
  }

  jam::Clock::Duration longest_hold{};

 private:
  jam::Clock::Time held_since_{};
};

// Purges the base of "SPAMMER"; gives the number of messages deleted.
uint64_t purge(const std::string& base, jam::Clock::Duration& longest_hold) {
  jam::Failure failure;
  auto files = jam::DosJamFiles::open(base + ".jhr", base + ".jdx", failure);
  if (!files) {
    ADD_FAILURE() << jam::describe(failure);
    return 0;
  }
  SlowWrites slow(*files);
  const vftest::AreaScan scan = vftest::scan_jam_files(slow, jam::system_clock(), {"SPAMMER"});
  EXPECT_EQ(scan.err, "");
  longest_hold = std::max(longest_hold, slow.longest_hold);
  return static_cast<uint64_t>(scan.counted);
}

TEST(JamPurgeTosser, PurgingWhileCrashmailTosses) {
  const vftest::TempDir dir;
  std::vector<std::string> senders = {"Spammer", "Friend"};
  const std::string base = vftest::peers::toss(dir, "area", senders);
  ASSERT_FALSE(HasFailure());
  const std::string work = dir / "rounds";
  vftest::make_dir(work);

  uint64_t purges = 0, killed = 0, killed_while_tossing = 0, slow_rounds = 0;
  jam::Clock::Duration longest_hold{};
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string lines;
    std::vector<std::string> more;
    for (int i = 0; i < 15; ++i) {
      more.push_back(i % 3 ? "Friend R" + std::to_string(round) + " N" + std::to_string(i)
                           : (i % 2 ? "spammer" : "Spammer"));
      lines += more.back() + "\n";
    }
    vftest::write_file(work + "/senders", lines);
    const std::string out = work + "/toss.out";
    const auto began = std::chrono::steady_clock::now();
    const pid_t tosser = vftest::peers::start_toss(work, base, work + "/senders", senders.size() + 1, out);
    ASSERT_GT(tosser, 0);
    int status = 0;
    while (waitpid(tosser, &status, WNOHANG) == 0) {
      const uint64_t k = purge(base, longest_hold);
      killed += k;
      killed_while_tossing += k;
      ++purges;
      usleep(1000);
    }
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vftest::read_file(out);
    // crashmail waits a second after meeting the lock.
    slow_rounds += std::chrono::steady_clock::now() - began > std::chrono::seconds(1);
    const std::string log = vftest::read_file(work + "/crashmail.log");
    EXPECT_EQ(log.find("Timeout when trying to lock"), std::string::npos) << log;
    senders.insert(senders.end(), more.begin(), more.end());
  }
  killed += purge(base, longest_hold);  // what came after the last purge of the last round

  std::vector<size_t> kept;
  size_t listed = 0;
  for (size_t i = 0; i < senders.size(); ++i) {
    if (senders[i] == "Spammer" || senders[i] == "spammer") {
      ++listed;
    } else {
      kept.push_back(i);
    }
  }
  EXPECT_EQ(killed, listed);
  vftest::peers::expect_reader_lists(base, senders, 1, kept);
  // The longest hold is a figure for the benchmark, not a verdict here: a
  // loaded machine stretches it, and the tosser's lock timeouts are what count.
  std::cout << purges << " purges while tossing, " << killed_while_tossing
            << " deletions among them; in " << slow_rounds
            << " rounds crashmail waited for the lock; longest hold "
            << std::chrono::duration<double, std::milli>(longest_hold).count() << " ms\n";
}

}  // namespace
