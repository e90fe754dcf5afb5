// How long the Squish purge holds the lock: a base in memory behind the
// engine's file seam, scanned as a run scans it, on a clock that moves only
// by what judging (the reads under the lock) and writing cost here, so every
// hold's length and every gap is exact.
#include <gtest/gtest.h>

#include <cerrno>

#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "formats/squish/squish_area.h"
#include "formats/squish/squish_purge.h"
#include "purge/area_scan.h"
#include "purge/jam_fake_files.h"
#include "squish_image.h"

namespace {

namespace squish = vf::squish;
using Duration = vf::jam::Clock::Duration;
using std::chrono::microseconds;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

// Both files in memory; a read under the lock (judging a match again) costs
// a fixed time, a write a fixed time and a time per byte.
class TimedFiles final : public squish::SquishFiles {
 public:
  TimedFiles(sqtest::Image image, vftest::FakeClock& clock, Duration per_read, Duration per_write,
             Duration per_kib)
      : image_(std::move(image)),
        clock_(clock),
        per_read_(per_read),
        per_write_(per_write),
        per_kib_(per_kib) {}

  squish::Io size(squish::BaseFile f, uint64_t& bytes) override {
    bytes = file(f).size();
    return {};
  }
  squish::Io read_at(squish::BaseFile f, uint64_t offset, char* to, size_t count) override {
    if (locked_ && read_error)
      if (const int error = read_error(f, offset)) return {0, error};
    const std::string& s = file(f);
    if (offset >= s.size()) return {};
    const size_t n = std::min(count, s.size() - offset);
    s.copy(to, n, offset);
    if (locked_) clock_.advance(per_read_);
    return {n, 0};
  }
  squish::Io write_at(squish::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    file(f).replace(offset, count, from, count);
    clock_.advance(per_write_ + per_kib_ * static_cast<int64_t>(count) / 1024);
    return {count, 0};
  }
  squish::Failure open_for_writing() override { return {}; }
  Lock try_lock(int&) override {
    if (before_first_lock && holds.empty()) std::exchange(before_first_lock, nullptr)(image_);
    locked_ = true;
    locked_at = clock_.now();
    return Lock::kHeld;
  }
  void unlock() override {
    locked_ = false;
    holds.push_back(clock_.now() - locked_at);
    unlocked_at.push_back(clock_.now());
    gaps_before.push_back(unlocked_at.size() > 1 ? locked_at - unlocked_at[unlocked_at.size() - 2]
                                                 : Duration{});
  }
  squish::Failure check_paths() override { return {}; }

  std::function<void(sqtest::Image&)> before_first_lock;  // another program's work, once
  std::function<int(squish::BaseFile, uint64_t offset)> read_error;  // under the lock: errno or 0
  const sqtest::Image& image() const { return image_; }
  std::vector<Duration> holds, gaps_before;
  std::vector<vf::jam::Clock::Time> unlocked_at;
  vf::jam::Clock::Time locked_at{};

 private:
  std::string& file(squish::BaseFile f) { return f == squish::BaseFile::kSqd ? image_.sqd : image_.sqi; }

  sqtest::Image image_;
  vftest::FakeClock& clock_;
  Duration per_read_, per_write_, per_kib_;
  bool locked_ = false;
};

struct HoldCase {
  const char* what;
  Duration per_read, per_write, per_kib;
};

// Writes cheap or dear against judging, and an index move that costs by its
// size: every hold ends within its 50 ms, a gap of 10 ms follows each, and
// every listed message goes.
TEST(SquishHolds, JudgingAndWritingTogetherStayWithinTheLimit) {
  constexpr uint32_t kMessages = 40000;
  sqtest::Layout layout;
  for (uint32_t n = 1; n <= kMessages; ++n) layout.add(n % 2 == 0 ? "Bob Spammer" : "Alice", n);
  const sqtest::Image image = sqtest::write(layout);
  const HoldCase cases[] = {
      {"writes as dear as judging", microseconds(2), microseconds(2), nanoseconds(500)},
      {"writes far dearer than judging", microseconds(1), microseconds(40), nanoseconds(500)},
      {"a dear index move", microseconds(2), microseconds(2), microseconds(40)},
  };
  for (const HoldCase& c : cases) {
    SCOPED_TRACE(c.what);
    vftest::FakeClock clock;
    TimedFiles files(image, clock, c.per_read, c.per_write, c.per_kib);
    const vf::SenderNames names(std::vector<vf::Text>{"BOB SPAMMER"});
    vf::SquishArea area(vftest::kScannedBase, names, vf::ScanMode::Delete, files, clock);
    const vftest::AreaScan scan = vftest::scan_watched(area, names);
    EXPECT_EQ(scan.killed.size(), kMessages / 2);
    EXPECT_EQ(scan.counted, kMessages / 2);
    EXPECT_EQ(scan.err, "");
    EXPECT_GT(files.holds.size(), 2u);
    for (size_t h = 0; h < files.holds.size(); ++h) {
      EXPECT_LE(files.holds[h], milliseconds(50)) << "hold " << h;
      if (h > 0) {
        EXPECT_EQ(files.gaps_before[h], milliseconds(10)) << "hold " << h;
      }
    }
  }
}

// Another program deletes the base's first message between the scan and the
// first hold, so every record after it stands one lower than the scan saw
// it: the first listed one too, below the records a hold reads again from
// where this run expects it. It is found all the same, and every listed
// message goes.
TEST(SquishHolds, AMatchThatAnotherProgramsDeletionMovedDownIsFound) {
  constexpr uint32_t kMessages = 2000;
  sqtest::Layout layout;
  for (uint32_t n = 1; n <= kMessages; ++n) layout.add(n % 2 == 0 ? "Bob Spammer" : "Alice", n);
  const sqtest::Image image = sqtest::write(layout);
  vftest::FakeClock clock;
  TimedFiles files(image, clock, microseconds(2), microseconds(2), nanoseconds(500));
  files.before_first_lock = [&](sqtest::Image& base) { base = sqtest::after_deleting(layout, base, {1}); };
  const vf::SenderNames names(std::vector<vf::Text>{"BOB SPAMMER"});
  vf::SquishArea area(vftest::kScannedBase, names, vf::ScanMode::Delete, files, clock);
  const vftest::AreaScan scan = vftest::scan_watched(area, names);
  EXPECT_EQ(scan.killed.size(), kMessages / 2);
  EXPECT_EQ(scan.err, "");
  const sqtest::Reading after = sqtest::read_base(files.image().sqd, files.image().sqi);
  EXPECT_EQ(after.problems, "");
  std::set<uint32_t> kept;
  for (uint32_t n = 3; n <= kMessages; n += 2) kept.insert(n);
  EXPECT_EQ(after.indexed, kept);
  EXPECT_EQ(after.chained, kept);
}

// The same, but the read of the records below fails: the base is left as
// the other program left it, with its line, and nothing is reported deleted.
TEST(SquishHolds, AFailedReadOfTheRestOfTheIndexWritesNothing) {
  sqtest::Layout layout;
  for (uint32_t n = 1; n <= 200; ++n) layout.add(n % 2 == 0 ? "Bob Spammer" : "Alice", n);
  vftest::FakeClock clock;
  TimedFiles files(sqtest::write(layout), clock, microseconds(2), microseconds(2), nanoseconds(500));
  sqtest::Image other_programs;
  files.before_first_lock = [&](sqtest::Image& base) {
    base = other_programs = sqtest::after_deleting(layout, base, {1});
  };
  files.read_error = [](squish::BaseFile f, uint64_t offset) {
    return f == squish::BaseFile::kSqi && offset == 0 ? EIO : 0;
  };
  const vf::SenderNames names(std::vector<vf::Text>{"BOB SPAMMER"});
  vf::SquishArea area(vftest::kScannedBase, names, vf::ScanMode::Delete, files, clock);
  const vftest::AreaScan scan = vftest::scan_watched(area, names);
  EXPECT_TRUE(scan.killed.empty());
  EXPECT_NE(scan.err.find("cannot be read: Input/output error"), std::string::npos) << scan.err;
  EXPECT_EQ(files.image().sqd, other_programs.sqd);
  EXPECT_EQ(files.image().sqi, other_programs.sqi);
}

}  // namespace
