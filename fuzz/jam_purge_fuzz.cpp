// The JAM purge over arbitrary bases, read back in pieces of any size, as
// a run makes it (the area scan over the JAM area): it
// writes only under the lock and within the files, and it deletes exactly
// the messages, and changes exactly the bytes, that the whole-file reader
// says the reference deletion would.
//
// Input: one byte for the size of every read (0: as much as asked), one for
// the time each look at the clock takes (in ms, so holds end early), one
// for the name listed (even: the empty name; odd: the sender of one of the
// messages), then a base as jam_fuzz_base.h makes it.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "jam_fuzz_base.h"
#include "purge/area_scan.h"
#include "formats/jam/jam_purge.h"
#include "purge/sender.h"

namespace {

using vffuzz::require;
namespace jam = vf::jam;

class MemoryFiles final : public jam::JamFiles {
 public:
  MemoryFiles(vffuzz::JamBase& base, size_t max_read) : base_(base), max_read_(max_read) {}

  jam::Io size(jam::BaseFile f, uint64_t& bytes) override {
    bytes = file(f).size();
    return {};
  }
  jam::Io read_at(jam::BaseFile f, uint64_t offset, char* to, size_t count) override {
    const std::string& bytes = file(f);
    if (offset >= bytes.size()) return {};
    const size_t n = std::min({count, max_read_, static_cast<size_t>(bytes.size() - offset)});
    std::memcpy(to, bytes.data() + offset, n);
    return {n, 0};
  }
  jam::Io write_at(jam::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    require(writable_ && locked_, "writes only to files opened for writing, under the lock");
    std::string& bytes = file(f);
    require(offset <= bytes.size() && count <= bytes.size() - offset, "writes stay within the file");
    bytes.replace(offset, count, from, count);
    return {count, 0};
  }
  jam::Failure open_for_writing() override {
    writable_ = true;
    return {};
  }
  Lock try_lock(int&) override {
    require(!locked_, "the lock is taken once at a time");
    locked_ = true;
    return Lock::kHeld;
  }
  void unlock() override { locked_ = false; }
  jam::Failure check_paths() override { return {}; }

  bool locked() const { return locked_; }

 private:
  std::string& file(jam::BaseFile f) { return f == jam::BaseFile::kJhr ? base_.jhr : base_.jdx; }

  vffuzz::JamBase& base_;
  size_t max_read_;
  bool writable_ = false;
  bool locked_ = false;
};

class SteppingClock final : public jam::Clock {
 public:
  explicit SteppingClock(Duration step) : step_(step) {}
  Time now() override { return now_ += step_; }
  void sleep_for(Duration span) override { now_ += span; }

 private:
  Duration step_;
  Time now_{};
};

struct Kill {
  uint64_t number;
  std::string sender;
  bool operator==(const Kill&) const = default;
};

void apply(vffuzz::JamBase& b, const jam::Deletion& d) {
  for (const jam::Patch& p : d.patches)
    (p.file == jam::BaseFile::kJhr ? b.jhr : b.jdx).replace(p.offset, p.size, p.data());
}

bool deletable(const jam::Message& m, const vf::Text& listed) {
  return m.live() && !m.header.locked() && vf::match_sender_whole(m.header.sender) == listed;
}

// What the purge must do, by the whole-file reader: the messages the scan of
// the base as it was finds, each deleted in index order if it is still the
// one scanned, still live and still listed once the deletions before it are
// written (a header may overlap another's bytes in a damaged base).
std::vector<Kill> model(vffuzz::JamBase& b, const vf::Text& listed) {
  std::vector<Kill> kills;
  const jam::FixedHeaderRead f = jam::read_fixed_header(b.jhr);
  if (f.verdict != jam::Verdict::kOk) return kills;
  std::vector<jam::Message> scanned;
  for (uint64_t i = 0; i < jam::index_record_count(b.jdx.size()); ++i) {
    const jam::Message m = jam::read_message(f.header, b.jhr, b.jdx, i);
    if (deletable(m, listed)) scanned.push_back(m);
  }
  jam::FixedHeader fixed = f.header;
  for (const jam::Message& was : scanned) {
    const jam::Message now = jam::read_message(fixed, b.jhr, b.jdx, was.position);
    if (now.record.header_offset != was.record.header_offset || !deletable(now, listed)) continue;
    kills.push_back({now.number, std::string(vf::display_sender_whole(now.header.sender))});
    const jam::Deletion d = jam::deletion_patches(fixed, now.header, now.position);
    apply(b, d);
    fixed = d.fixed_after;
  }
  return kills;
}

vf::Text listed_name(const vffuzz::JamBase& b, uint8_t choice) {
  const jam::FixedHeaderRead f = jam::read_fixed_header(b.jhr);
  const uint64_t records = jam::index_record_count(b.jdx.size());
  if (choice % 2 == 0 || f.verdict != jam::Verdict::kOk || records == 0) return "";
  const jam::Message m = jam::read_message(f.header, b.jhr, b.jdx, (choice / 2) % records);
  return m.verdict == jam::Verdict::kOk ? vf::match_sender_whole(m.header.sender) : "";
}

// No line on standard error tells of anything but damage.
bool fails_only_by_damage(const std::string& err) {
  for (int p = 1; p <= static_cast<int>(jam::Problem::kOneFile); ++p) {
    const auto problem = static_cast<jam::Problem>(p);
    if (problem == jam::Problem::kDamaged) continue;
    const std::string line = "vornafel: JAM base " + vftest::kScannedBase + ": " + jam::describe({problem});
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
      if (at == 0 || err[at - 1] == '\n') return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const uint8_t read_size = input.byte();
  const uint8_t step = input.byte();
  const uint8_t choice = input.byte();
  vffuzz::JamBase base = vffuzz::jam_base_from(input);
  const vf::Text listed = listed_name(base, choice);

  vffuzz::JamBase expected = base;
  const std::vector<Kill> expected_kills = model(expected, listed);

  MemoryFiles files(base, read_size == 0 ? SIZE_MAX : read_size);
  SteppingClock clock{std::chrono::milliseconds(step)};
  const vftest::AreaScan scan = vftest::scan_jam_files(files, clock, {listed});
  std::vector<Kill> kills;
  for (const auto& [number, sender] : scan.killed) kills.push_back({number, sender});

  require(!files.locked(), "the lock is released");
  require(kills == expected_kills, "the purge deletes what the whole-file reader says");
  require(scan.counted == static_cast<int64_t>(kills.size()), "every deletion is counted");
  require(base.jhr == expected.jhr && base.jdx == expected.jdx,
          "the purge changes exactly the bytes of the reference deletions");
  require(fails_only_by_damage(scan.err), "an in-memory base fails only by damage");
  return 0;
}
