// The Squish reader and purge over bases built from the fuzzer's bytes (a
// writer's shapes: free frames, reused frames, update frames, records of
// messages in the making, blank records) and then corrupted at will, read
// back in pieces of any size, and purged as a run purges them (the area
// scan over the Squish area). The purge writes only under the lock and
// within the files; its dry run reports what its real run deletes; and on a
// base that a lockless reader finds whole before, it leaves one whole after,
// every unlisted message still there by number and in order, every message
// it reported gone, uid unchanged.
//
// Input: a byte for the size of every read (0: as much as asked), one for
// the time each look at the clock takes (in ms), one for the name listed
// (bit 0) and whether the area is under CHARSET:CP866 (bit 1, which reads
// the messages' CHRS kludges), then per message two bytes (its sender, its
// shape: some shapes carry control information), then a byte count of
// corruptions and (offset, byte) pairs.
#include <algorithm>
#include <cstring>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "../tests/squish/squish_image.h"
#include "formats/squish/squish_area.h"
#include "formats/squish/squish_purge.h"
#include "fuzz_input.h"
#include "purge/area_scan.h"
#include "purge/sender.h"

namespace {

using vffuzz::require;
namespace sq = vf::squish;

struct Base {
  std::string sqd, sqi;
};

class MemoryFiles final : public sq::SquishFiles {
 public:
  MemoryFiles(Base& base, size_t max_read, bool dry) : base_(base), max_read_(max_read), dry_(dry) {}

  sq::Io size(sq::BaseFile f, uint64_t& bytes) override {
    bytes = file(f).size();
    return {};
  }
  sq::Io read_at(sq::BaseFile f, uint64_t offset, char* to, size_t count) override {
    const std::string& bytes = file(f);
    if (offset >= bytes.size()) return {};
    const size_t n = std::min({count, max_read_, static_cast<size_t>(bytes.size() - offset)});
    std::memcpy(to, bytes.data() + offset, n);
    return {n, 0};
  }
  sq::Io write_at(sq::BaseFile f, uint64_t offset, const char* from, size_t count) override {
    require(!dry_, "a dry run writes nothing");
    require(writable_ && locked_, "writes only to files opened for writing, under the lock");
    std::string& bytes = file(f);
    require(offset <= bytes.size() && count <= bytes.size() - offset, "writes stay within the file");
    bytes.replace(offset, count, from, count);
    return {count, 0};
  }
  sq::Failure open_for_writing() override {
    require(!dry_, "a dry run opens nothing for writing");
    writable_ = true;
    return {};
  }
  Lock try_lock(int&) override {
    require(!dry_, "a dry run takes no lock");
    require(!locked_, "the lock is taken once at a time");
    locked_ = true;
    return Lock::kHeld;
  }
  void unlock() override { locked_ = false; }
  sq::Failure check_paths() override { return {}; }

  bool locked() const { return locked_; }

 private:
  std::string& file(sq::BaseFile f) { return f == sq::BaseFile::kSqd ? base_.sqd : base_.sqi; }

  Base& base_;
  size_t max_read_;
  bool dry_;
  bool writable_ = false;
  bool locked_ = false;
};

class SteppingClock final : public sq::Clock {
 public:
  explicit SteppingClock(Duration step) : step_(step) {}
  Time now() override { return now_ += step_; }
  void sleep_for(Duration span) override { now_ += span; }

 private:
  Duration step_;
  Time now_{};
};

// The last two are "Спам" in CP866 and in UTF-8: which of them is listed
// depends on the charset each message is read in.
const char* const kSenders[] = {"Spam", "spam", "Other", "", "Spam ", "SPAM",
                                "\x91\xAF\xA0\xAC", "Спам"};
// The control information of shapes 5, 6 and 7.
const std::string kControls[] = {
    "\x01" "CHRS: UTF-8 4",
    "\x01MSGID: 1:2/3 4\x01" "CHRS: LATIN-1 2\x01TZUTC: 0100",
    std::string("\x01MSGID: 1:2/3 5\0\x01" "chrs: IBMPC 2\0", 31),
};

sqtest::Layout layout_from(vffuzz::Input& in) {
  sqtest::Layout s;
  const size_t messages = in.byte() % 24;
  for (size_t i = 0; i < messages; ++i) {
    const char* sender = kSenders[in.byte() % std::size(kSenders)];
    const uint8_t shape = in.byte();
    const uint32_t id = static_cast<uint32_t>(i) + 1;
    if (shape % 8 == 1) {  // a record of a message in the making
      s.index.push_back({sqtest::kNoFrame, id});
      continue;
    }
    if (shape % 8 == 2) s.add_free(240 + shape);
    const size_t f = s.add(sender, id, shape / 16);
    if (shape % 8 == 3) {  // being rewritten
      s.frames[f].type = sqtest::kUpdate;
      s.index.back().frame = sqtest::kNoFrame;
    }
    if (shape % 8 == 4 && s.chain.size() > 1) std::swap(s.chain[s.chain.size() - 2], s.chain.back());
    if (shape % 8 >= 5) s.frames[f].control = kControls[shape % 8 - 5];
  }
  s.blanks = in.byte() % 3;
  s.high_water = in.byte() % 30;
  return s;
}

struct Kill {
  uint64_t number;
  std::string sender;
  bool operator==(const Kill&) const = default;
};

// No line on standard error tells of anything but damage or a wait.
bool fails_only_by_damage_or_a_wait(const std::string& err) {
  for (int p = 1; p <= static_cast<int>(sq::Problem::kOneFile); ++p) {
    const auto problem = static_cast<sq::Problem>(p);
    if (problem == sq::Problem::kDamaged || problem == sq::Problem::kLeftWaiting) continue;
    const std::string line =
        "vornafel: Squish base " + vftest::kScannedBase + ": " + sq::describe({problem});
    for (size_t at = err.find(line); at != std::string::npos; at = err.find(line, at + 1))
      if (at == 0 || err[at - 1] == '\n') return false;
  }
  return true;
}

// The base purged as a run purges it (the area scan over the Squish area),
// or as a dry run does.
std::vector<Kill> purge(Base& base, const vf::Text& listed, std::optional<vf::Charset> charset,
                        size_t max_read, uint8_t step, bool dry) {
  MemoryFiles files(base, max_read, dry);
  SteppingClock clock{std::chrono::milliseconds(step)};
  const std::vector<vf::Text> listed_names =
      listed.empty() ? std::vector<vf::Text>{listed} : std::vector<vf::Text>{listed, "Спам"};
  const vf::SenderNames names(listed_names, charset.has_value());
  const vf::ScanMode mode = dry ? vf::ScanMode::ReportOnly : vf::ScanMode::Delete;
  vf::SquishArea area(vftest::kScannedBase, names, mode, files, clock, {}, charset);
  const vftest::AreaScan scan = vftest::scan_watched(area, names, mode);
  std::vector<Kill> kills;
  for (const auto& [number, sender] : scan.killed) kills.push_back({number, sender});
  require(!files.locked(), "the lock is released");
  require(scan.counted == static_cast<int64_t>(kills.size()), "every deletion is counted");
  require(fails_only_by_damage_or_a_wait(scan.err),
          "an in-memory base fails only by damage or a wait");
  return kills;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const uint8_t read_size = input.byte();
  const uint8_t step = input.byte();
  const uint8_t name = input.byte();
  const vf::Text listed = name % 2 ? "SPAM" : "";
  const std::optional<vf::Charset> charset =
      name & 2 ? std::optional(vf::Charset::Cp866) : std::nullopt;
  const sqtest::Layout layout = layout_from(input);
  const sqtest::Image im = sqtest::write(layout);
  Base base{im.sqd, im.sqi};
  for (size_t n = input.byte(); n > 0 && !input.empty(); --n) {
    const uint16_t at = input.value<uint16_t>();
    const char b = static_cast<char>(input.byte());
    std::string& file = at & 1 ? base.sqi : base.sqd;
    if (!file.empty()) file[(at >> 1) % file.size()] = b;
  }
  const sqtest::Reading before = sqtest::read_base(base.sqd, base.sqi);
  const size_t max_read = read_size == 0 ? SIZE_MAX : read_size;

  Base dry = base;
  const std::vector<Kill> would = purge(dry, listed, charset, max_read, step, true);
  require(dry.sqd == base.sqd && dry.sqi == base.sqi, "a dry run changes nothing");
  const std::vector<Kill> kills = purge(base, listed, charset, max_read, step, false);
  require(base.sqd.size() == im.sqd.size() || base.sqd.size() == dry.sqd.size(), "no file grows");
  require(base.sqi.size() == dry.sqi.size(), "the index keeps its size");
  if (!before.problems.empty()) return 0;

  require(kills == would, "the dry run reports what the real run deletes");
  const sqtest::Reading after = sqtest::read_base(base.sqd, base.sqi);
  require(after.problems.empty(), "a whole base stays whole");
  require(after.uid == before.uid, "uid is never changed");
  std::set<uint32_t> gone;
  for (const Kill& k : kills) gone.insert(static_cast<uint32_t>(k.number));
  for (uint32_t id : before.indexed) {
    if (gone.count(id)) {
      require(!after.indexed.count(id) && !after.chained.count(id), "a reported message is gone");
    } else {
      require(after.indexed.count(id) > 0, "every other message stays readable by number");
      require(after.chained.count(id) == before.chained.count(id),
              "every other message stays readable in order");
    }
  }
  return 0;
}
