// A JAM base in memory behind the purge's file seam, with faults where a
// test puts them and a log of what the purge did; and a clock that moves
// only when told.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "formats/jam/jam_files.h"
#include "purge/jam_image.h"

namespace vftest {

namespace jam = vf::jam;

class FakeClock final : public jam::Clock {
 public:
  Time now() override { return now_; }
  void sleep_for(Duration span) override {
    slept += span;
    ++sleeps;
    now_ += span;
    if (on_sleep) on_sleep();
  }
  void advance(Duration span) { now_ += span; }

  Duration slept{};
  int sleeps = 0;
  std::function<void()> on_sleep;

 private:
  Time now_{};
};

class FakeJamFiles final : public jam::JamFiles {
 public:
  explicit FakeJamFiles(JamImage image) : base(std::move(image)) {}

  // The files the descriptors are open on.
  JamImage base;

  // Faults.
  size_t max_read = SIZE_MAX;   // a read gives at most this many bytes
  size_t max_write = SIZE_MAX;  // a write puts at most this many
  int read_error_at = 0;        // the n-th read (from 1) fails with EIO
  int write_error_at = 0;       // the n-th write (from 1) fails with EIO
  int busy_tries = 0;           // the lock is busy for this many tries (-1: for ever)
  bool replaced = false;        // the base's paths name other files now
  jam::Failure open_result;     // what open_for_writing gives
  // Runs at the first try of the lock, as another program would act then.
  std::function<void(FakeJamFiles&)> before_first_lock;
  // Runs after each release of the lock.
  std::function<void(FakeJamFiles&)> after_unlock;
  FakeClock* clock = nullptr;    // moved on by each write, when set
  jam::Clock::Duration per_write{};

  // The log.
  int reads = 0, writes = 0, tries = 0;
  bool opened_for_writing = false;
  bool locked = false;
  bool wrote_without_lock = false;
  bool grew = false;  // a write went past the end of a file
  JamImage at_lock;   // the base as the first hold found it
  std::vector<std::pair<jam::Clock::Time, jam::Clock::Time>> holds;

  std::string& file(jam::BaseFile f) { return f == jam::BaseFile::kJhr ? base.jhr : base.jdx; }

  jam::Io size(jam::BaseFile f, uint64_t& bytes) override {
    bytes = file(f).size();
    return {};
  }

  jam::Io read_at(jam::BaseFile f, uint64_t offset, char* to, size_t count) override {
    if (++reads == read_error_at) return {0, EIO};
    const std::string& bytes = file(f);
    if (offset >= bytes.size()) return {};
    const size_t n = std::min({count, max_read, static_cast<size_t>(bytes.size() - offset)});
    std::memcpy(to, bytes.data() + offset, n);
    return {n, 0};
  }

  jam::Io write_at(jam::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    if (!opened_for_writing) return {0, EBADF};
    if (!locked) wrote_without_lock = true;
    if (clock != nullptr) clock->advance(per_write);
    if (++writes == write_error_at) return {0, EIO};
    std::string& bytes = file(f);
    const size_t n = std::min(count, max_write);
    if (offset + n > bytes.size()) {
      grew = true;
      bytes.resize(offset + n);
    }
    bytes.replace(offset, n, from, n);
    return {n, 0};
  }

  jam::Failure open_for_writing() override {
    if (!open_result) opened_for_writing = true;
    return open_result;
  }

  Lock try_lock(int&) override {
    if (tries++ == 0 && before_first_lock) before_first_lock(*this);
    if (busy_tries < 0 || tries <= busy_tries) return Lock::kBusy;
    if (holds.empty()) at_lock = base;
    locked = true;
    holds.push_back({now(), now()});
    return Lock::kHeld;
  }

  void unlock() override {
    if (!locked) return;
    locked = false;
    holds.back().second = now();
    if (after_unlock) after_unlock(*this);
  }

  jam::Failure check_paths() override {
    return replaced ? jam::Failure{jam::Problem::kReplaced} : jam::Failure{};
  }

 private:
  jam::Clock::Time now() const { return clock != nullptr ? clock->now() : jam::Clock::Time{}; }
};

// Passes every call on to another realisation; a test overrides the calls
// it watches or changes.
class ForwardingJamFiles : public jam::JamFiles {
 public:
  explicit ForwardingJamFiles(jam::JamFiles& inner) : inner_(inner) {}

  jam::Io size(jam::BaseFile f, uint64_t& bytes) override { return inner_.size(f, bytes); }
  jam::Io read_at(jam::BaseFile f, uint64_t offset, char* to, size_t count) override {
    return inner_.read_at(f, offset, to, count);
  }
  jam::Io write_at(jam::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    return inner_.write_at(f, offset, from, count);
  }
  jam::Failure open_for_writing() override { return inner_.open_for_writing(); }
  jam::Failure writable() override { return inner_.writable(); }
  Lock try_lock(int& error) override { return inner_.try_lock(error); }
  void unlock() override { inner_.unlock(); }
  jam::Failure check_paths() override { return inner_.check_paths(); }

 private:
  jam::JamFiles& inner_;
};

// The base after the deletion of the messages at `positions`, in order, the
// reference way.
inline JamImage deleted_at(JamImage base, const std::vector<uint64_t>& positions) {
  jam::FixedHeader fixed = jam::read_fixed_header(base.jhr).header;
  for (uint64_t p : positions) {
    const jam::Message m = jam::read_message(fixed, base.jhr, base.jdx, p);
    const jam::Deletion d = jam::deletion_patches(fixed, m.header, p);
    for (const jam::Patch& patch : d.patches)
      (patch.file == jam::BaseFile::kJhr ? base.jhr : base.jdx)
          .replace(patch.offset, patch.size, patch.data());
    fixed = d.fixed_after;
  }
  return base;
}

// Every message of the base reads without damage.
inline void expect_parses(const JamImage& base) {
  const jam::FixedHeaderRead f = jam::read_fixed_header(base.jhr);
  ASSERT_EQ(f.verdict, jam::Verdict::kOk);
  for (uint64_t i = 0; i < jam::index_record_count(base.jdx.size()); ++i)
    EXPECT_EQ(jam::read_message(f.header, base.jhr, base.jdx, i).verdict, jam::Verdict::kOk) << i;
}

// What a purge left of `before`, which must be a state the write order
// allows: each message at `candidates` untouched, or with DELETED set, or
// with DELETED set and its index record emptied; the fixed header's
// counters moved by the completed deletions; no other byte changed. Gives
// the positions whose DELETED bit was set.
inline std::vector<uint64_t> expect_allowed_state(const JamImage& before, const JamImage& after,
                                                  const std::vector<uint64_t>& candidates) {
  std::vector<uint64_t> deleted;
  EXPECT_EQ(after.jhr.size(), before.jhr.size());
  EXPECT_EQ(after.jdx.size(), before.jdx.size());
  if (after.jhr.size() != before.jhr.size() || after.jdx.size() != before.jdx.size()) return deleted;
  expect_parses(after);
  const jam::FixedHeader fixed = jam::read_fixed_header(before.jhr).header;
  std::set<uint64_t> may_change_jhr = {8, 9, 10, 11, 12, 13, 14, 15};
  std::set<uint64_t> may_change_jdx;
  uint64_t complete = 0, half = 0;
  for (uint64_t p : candidates) {
    const jam::Message m = jam::read_message(fixed, before.jhr, before.jdx, p);
    const uint64_t top = m.header.offset + jam::kAttributeAt + 3;
    may_change_jhr.insert(top);
    for (uint64_t i = 0; i < 8; ++i) may_change_jdx.insert(p * 8 + i);
    const bool marked = after.jhr[top] != before.jhr[top];
    const bool emptied = after.jdx.substr(p * 8, 8) != before.jdx.substr(p * 8, 8);
    if (marked) {
      EXPECT_EQ(static_cast<uint8_t>(after.jhr[top]), static_cast<uint8_t>(before.jhr[top]) | 0x80) << p;
      deleted.push_back(p);
    }
    if (emptied) {
      EXPECT_EQ(after.jdx.substr(p * 8, 8), std::string(8, '\xFF')) << p;
    }
    EXPECT_TRUE(marked || !emptied) << "index emptied before DELETED was set: " << p;
    if (marked && emptied) ++complete;
    if (marked && !emptied) ++half;
  }
  for (uint64_t i = 0; i < before.jhr.size(); ++i) {
    if (!may_change_jhr.count(i)) {
      EXPECT_EQ(after.jhr[i], before.jhr[i]) << ".jhr byte " << i;
    }
  }
  for (uint64_t i = 0; i < before.jdx.size(); ++i) {
    if (!may_change_jdx.count(i)) {
      EXPECT_EQ(after.jdx[i], before.jdx[i]) << ".jdx byte " << i;
    }
  }

  // Only the last message touched may lack a write.
  EXPECT_LE(half, 1u);
  const jam::FixedHeader now = jam::read_fixed_header(after.jhr).header;
  const uint32_t raised = now.mod_counter - fixed.mod_counter;
  EXPECT_TRUE(raised == complete || (half == 0 && raised + 1 == complete))
      << raised << " of " << complete;
  uint32_t active = fixed.active_msgs;
  for (uint32_t i = 0; i < raised; ++i) active = active > 0 ? active - 1 : 0;
  EXPECT_EQ(now.active_msgs, active);
  return deleted;
}

}  // namespace vftest
