// The JAM purge against a base in memory: which messages it deletes, how it
// reads, the lock protocol, and what every fault leaves of the base.
#include <gtest/gtest.h>

#include <new>
#include <string>
#include <utility>
#include <vector>

#include "purge/area_scan.h"
#include "purge/jam_fake_files.h"
#include "purge/jam_image.h"
#include "formats/jam/jam_purge.h"
#include "purge/sender.h"
#include "runtime/text.h"

namespace vftest {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using jam::Problem;
using jam::Verdict;

constexpr uint32_t kEcho = 0x01000000;

using Purged = AreaScan;

// The base purged as a run purges it: scan_area over the JAM area on `files`.
Purged purge(FakeJamFiles& files, jam::Clock& clock, const std::vector<std::string>& names,
             const jam::PurgeOptions& options = {}, vf::ScanMode mode = vf::ScanMode::Delete) {
  return scan_jam_files(files, clock, names, options, mode, [&files] { return files.locked; });
}

Purged purge(FakeJamFiles& files, const std::vector<std::string>& names,
             const jam::PurgeOptions& options = {}) {
  FakeClock clock;
  return purge(files, clock, names, options);
}

// As a dry run purges it.
Purged dry_purge(FakeJamFiles& files, const std::vector<std::string>& names) {
  FakeClock clock;
  return purge(files, clock, names, {}, vf::ScanMode::ReportOnly);
}

// The base showed messages (LOCKED ones too), not "** No Files **".
bool had_messages(const Purged& r) { return r.out.find("No Files") == std::string::npos; }

using Killed = std::vector<std::pair<uint64_t, std::string>>;

// Four of eight messages are from the listed "SPAMMER", in other letter cases.
JamImage spam_base(uint32_t base_msg_num = 1) {
  JamImage base(base_msg_num, 40, 8);
  for (const char* s :
       {"Spammer", "Friend", "spammer", "Friend", "SPAMMER  ", "Other", "Spammer", "Friend"})
    base.add_sender(s, kEcho);
  return base;
}
const std::vector<uint64_t> kSpam = {0, 2, 4, 6};
const Killed kSpamKilled = {{1, "Spammer"}, {3, "spammer"}, {5, "SPAMMER"}, {7, "Spammer"}};

uint32_t offset_of(const JamImage& base, uint64_t position) {
  return jam::index_record(base.jdx, position).header_offset;
}

void expect_clean(const FakeJamFiles& files, const Purged& r) {
  EXPECT_FALSE(files.locked);
  EXPECT_FALSE(files.wrote_without_lock);
  EXPECT_FALSE(files.grew);
  EXPECT_FALSE(r.told_under_lock);
  EXPECT_EQ(r.counted, static_cast<int64_t>(r.killed.size()));
}

TEST(JamPurge, DeletesTheListedSendersMessagesTheReferenceWay) {
  JamImage base(100, 7, 6);
  base.add_sender("John Smith", kEcho);                   // 100
  base.add_sender("Friend", kEcho);                       // 101
  base.add_sender("John Smith", kEcho | jam::kDeleted);   // 102: deleted already
  base.index(0xFFFFFFFF, 0xFFFFFFFF);                     // 103: no message
  base.add_sender("John Smith", kEcho | jam::kLocked);    // 104: passed over
  base.add(jam_header({{0, "2:200/2"}, {6, "No sender"}}, kEcho));  // 105: the empty sender
  base.add(jam_header({{2, "   "s + std::string(60, 'x') + "  "}, {2, "Friend"}}, 0));  // 106
  base.add_sender("  john smith  ", kEcho);               // 107
  base.add_sender("John\0Smith"s, kEcho);                 // 108: the name ends at its NUL
  base.add(jam_header({{2, ""}}, 0));                     // 109: the empty sender
  const std::string x60 = std::string(60, 'X');

  {
    FakeJamFiles files(base);
    const Purged r = purge(files, {"JOHN SMITH", x60, "JOHN"});
    EXPECT_EQ(r.killed, (Killed{{100, "John Smith"}, {106, std::string(60, 'x')},
                                {107, "john smith"}, {108, "John"}}));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.counted, 4);
    EXPECT_TRUE(had_messages(r));
    EXPECT_EQ(files.holds.size(), 1u);
    EXPECT_EQ(files.base.jhr, deleted_at(base, {0, 6, 7, 8}).jhr);
    EXPECT_EQ(files.base.jdx, deleted_at(base, {0, 6, 7, 8}).jdx);
    expect_clean(files, r);
  }
  {  // A dry run reports the same, and nothing LOCKED.
    FakeJamFiles files(base);
    EXPECT_EQ(dry_purge(files, {"JOHN SMITH"}).killed, (Killed{{100, "John Smith"}, {107, "john smith"}}));
  }
  {  // Only an empty name matches the empty sender, with or without SENDERNAME.
    FakeJamFiles files(base);
    const Purged r = purge(files, {""});
    EXPECT_EQ(r.killed, (Killed{{105, ""}, {109, ""}}));
    EXPECT_EQ(files.base.jhr, deleted_at(base, {5, 9}).jhr);
  }
  {  // No listed name: nothing opened for writing, nothing locked.
    FakeJamFiles files(base);
    const Purged r = purge(files, {"NOBODY"});
    EXPECT_TRUE(r.killed.empty());
    EXPECT_FALSE(files.opened_for_writing);
    EXPECT_EQ(files.tries, 0);
    EXPECT_EQ(files.base.jhr, base.jhr);
    EXPECT_EQ(files.base.jdx, base.jdx);
  }
}

// Two index records on one header: the message is deleted once, by the first.
TEST(JamPurge, TwoIndexRecordsOnOneHeader) {
  JamImage base;
  base.add_sender("Spammer", kEcho);
  base.index(0, offset_of(base, 0));
  FakeJamFiles files(base);
  const Purged r = purge(files, {"SPAMMER"});
  EXPECT_EQ(r.killed, (Killed{{1, "Spammer"}}));
  EXPECT_EQ(files.base.jhr, deleted_at(base, {0}).jhr);
  EXPECT_EQ(files.base.jdx, deleted_at(base, {0}).jdx);
}

TEST(JamPurge, NumbersAreWholePastThirtyTwoBits) {
  FakeJamFiles files(spam_base(0xFFFFFFFE));
  const Purged r = purge(files, {"SPAMMER"});
  EXPECT_EQ(r.killed, (Killed{{0xFFFFFFFEull, "Spammer"},
                              {0x100000000ull, "spammer"},
                              {0x100000002ull, "SPAMMER"},
                              {0x100000004ull, "Spammer"}}));
}

TEST(JamPurge, EmptyBases) {
  const struct {
    const char* what;
    JamImage base;
  } rows[] = {{"no index record", JamImage()}, {"only a deleted message", [] {
                 JamImage b;
                 b.add_sender("Spammer", jam::kDeleted);
                 return b;
               }()}};
  for (const auto& row : rows) {
    FakeJamFiles files(row.base);
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_FALSE(had_messages(r)) << row.what;
    EXPECT_EQ(r.err, "") << row.what;
    EXPECT_FALSE(files.opened_for_writing) << row.what;
  }
}

// One read per 64 KiB of each file while scanning, and again under the lock;
// the kept messages cost no call of their own.
TEST(JamPurge, ReadsInBigBlocks) {
  JamImage base;
  for (int i = 0; i < 5000; ++i) base.add_sender(i % 10 ? "Friend" : "Spammer", kEcho);
  // A read starts at the first header not held, so it may take up a header's
  // bytes again: each one moves on by at least 64 KiB less a header.
  const auto reads_for = [](size_t bytes, size_t step) { return static_cast<int>((bytes + step - 1) / step); };
  const int blocks = reads_for(base.jdx.size(), 65536) + reads_for(base.jhr.size(), 65536 - 256);
  {
    FakeJamFiles files(base);
    EXPECT_TRUE(purge(files, {"NOBODY"}).killed.empty());
    EXPECT_LE(files.reads, blocks);
  }
  FakeJamFiles files(base);
  const Purged r = purge(files, {"SPAMMER"});
  EXPECT_EQ(r.killed.size(), 500u);
  EXPECT_LE(files.reads, 2 * blocks + 1);  // + the fixed header, read again under the lock
  EXPECT_EQ(files.writes, 3 * 500);
  EXPECT_EQ(files.holds.size(), 1u);
}

// Reads and writes that come back short change nothing in the result.
TEST(JamPurge, ShortReadsAndWrites) {
  const JamImage base = spam_base();
  const JamImage expected = deleted_at(base, kSpam);
  for (size_t most : {1, 3, 7, 75, 1025}) {
    FakeJamFiles files(base);
    files.max_read = most;
    files.max_write = most;
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.killed, kSpamKilled) << most;
    EXPECT_EQ(files.base.jhr, expected.jhr) << most;
    EXPECT_EQ(files.base.jdx, expected.jdx) << most;
  }
}

TEST(JamPurge, DryRunTakesNoLockAndWritesNothing) {
  FakeJamFiles files(spam_base());
  const Purged r = dry_purge(files, {"SPAMMER"});
  EXPECT_EQ(r.killed, kSpamKilled);
  EXPECT_EQ(r.counted, 4);
  EXPECT_FALSE(files.opened_for_writing);
  EXPECT_EQ(files.tries, 0);
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(files.base.jhr, spam_base().jhr);
}

TEST(JamPurge, LockBusyIsRetriedForTenSecondsThenGivenUp) {
  const JamImage base = spam_base();
  for (int busy : {1, 50, 100}) {  // the 101st try comes at 10 seconds exactly
    FakeJamFiles files(base);
    files.busy_tries = busy;
    FakeClock clock;
    const Purged r = purge(files, clock, {"SPAMMER"});
    SCOPED_TRACE(busy);
    EXPECT_EQ(r.killed, kSpamKilled);
    EXPECT_EQ(files.tries, busy + 1);
    EXPECT_EQ(clock.slept, busy * 100ms);
  }
  FakeJamFiles files(base);
  files.busy_tries = -1;
  FakeClock clock;
  const Purged r = purge(files, clock, {"SPAMMER"});
  EXPECT_TRUE(r.killed.empty());
  EXPECT_EQ(r.err, jam_problem_line({Problem::kLockTimeout}));
  EXPECT_EQ(files.tries, 101);
  EXPECT_EQ(clock.slept, 10s);
  EXPECT_EQ(files.writes, 0);
  EXPECT_EQ(files.base.jhr, base.jhr);
  expect_clean(files, r);
}

TEST(JamPurge, WriteFailureAtEveryPatch) {
  const JamImage base = spam_base();
  for (int at = 1; at <= 3 * 4; ++at) {
    SCOPED_TRACE(at);
    FakeJamFiles files(base);
    files.write_error_at = at;
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.err, jam_problem_line({Problem::kWrite, EIO}));
    const std::vector<uint64_t> deleted = expect_allowed_state(base, files.base, kSpam);
    // Reported: exactly the messages whose DELETED bit was written.
    ASSERT_EQ(r.killed.size(), deleted.size());
    EXPECT_EQ(deleted.size(), static_cast<size_t>((at + 1) / 3));  // the first write of each
    for (size_t i = 0; i < deleted.size(); ++i) EXPECT_EQ(r.killed[i].first, deleted[i] + 1);
    EXPECT_EQ(files.writes, at);  // nothing more written after the failure
    expect_clean(files, r);
  }
}

TEST(JamPurge, ReadFailureAtEveryRead) {
  const JamImage base = spam_base();
  FakeJamFiles clean(base);
  clean.max_read = 100;  // many reads, both in the scan and under the lock
  purge(clean, {"SPAMMER"});
  FakeJamFiles scan_only(base);  // a dry run makes the scan's reads alone
  scan_only.max_read = 100;
  dry_purge(scan_only, {"SPAMMER"});
  ASSERT_LT(scan_only.reads, clean.reads);
  for (int at = 1; at <= clean.reads; ++at) {
    SCOPED_TRACE(at);
    FakeJamFiles files(base);
    files.max_read = 100;
    files.read_error_at = at;
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.err, jam_problem_line({Problem::kRead, EIO}));
    const std::vector<uint64_t> deleted = expect_allowed_state(base, files.base, kSpam);
    EXPECT_EQ(r.killed.size(), deleted.size());
    EXPECT_TRUE(at > scan_only.reads || !files.opened_for_writing);  // a failed scan writes nothing
    expect_clean(files, r);
  }
}

TEST(JamPurge, OpeningForWritingFails) {
  const jam::Failure failures[] = {{Problem::kOpenForWriting, EACCES},
                                   {Problem::kNotTheScannedFiles}};
  for (const jam::Failure& f : failures) {
    FakeJamFiles files(spam_base());
    files.open_result = f;
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.err, jam_problem_line(f));
    EXPECT_EQ(files.tries, 0);
    EXPECT_TRUE(r.killed.empty());
    EXPECT_EQ(files.base.jhr, spam_base().jhr);
  }
}

// A pack renames new files into place: nothing more is written to the old ones.
TEST(JamPurge, PathsReplacedByAPack) {
  const JamImage base = spam_base();
  {
    FakeJamFiles files(base);
    files.replaced = true;
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.err, jam_problem_line({Problem::kReplaced}));
    EXPECT_EQ(files.writes, 0);
    EXPECT_TRUE(r.killed.empty());
    expect_clean(files, r);
  }
  // Replaced after a first hold: what that hold deleted stays deleted.
  FakeJamFiles files(base);
  FakeClock clock;
  files.clock = &clock;
  files.per_write = 20ms;  // one deletion fills a 50 ms hold
  files.after_unlock = [](FakeJamFiles& f) { f.replaced = true; };
  const Purged r = purge(files, clock, {"SPAMMER"});
  EXPECT_EQ(r.killed, (Killed{{1, "Spammer"}}));
  EXPECT_EQ(r.err, jam_problem_line({Problem::kReplaced}));
  EXPECT_EQ(files.base.jhr, deleted_at(base, {0}).jhr);
  EXPECT_EQ(files.base.jdx, deleted_at(base, {0}).jdx);
}

// Another program changes message 3 (position 2, listed) between the scan
// and the lock: it is left as that program left it; the others go.
TEST(JamPurge, MessageChangedBetweenScanAndLock) {
  const JamImage base = spam_base();
  const uint32_t at = offset_of(base, 2);
  const struct {
    const char* what;
    void (*change)(JamImage&, uint32_t);
    bool damaged;
  } rows[] = {
      {"sender renamed", [](JamImage& b, uint32_t h) { b.jhr[h + 76 + 15 + 8 + 1] = 'i'; }, false},
      {"deleted", [](JamImage& b, uint32_t h) { b.jhr[h + 55] |= '\x80'; }, false},
      {"locked", [](JamImage& b, uint32_t h) { b.jhr[h + 55] |= '\x40'; }, false},
      {"index record emptied", [](JamImage& b, uint32_t) { b.jdx.replace(16, 8, 8, '\xFF'); }, false},
      {"index record pointed at another header",
       [](JamImage& b, uint32_t) { put32(b.jdx, 2 * 8 + 4, get32(b.jdx, 1 * 8 + 4)); }, false},
      {"header enlarged: a new copy at the end",
       [](JamImage& b, uint32_t h) {
         const uint32_t copy = static_cast<uint32_t>(b.jhr.size());
         b.jhr += jam_header({{2, "spammer"}, {6, "A longer subject than before"}}, kEcho);
         b.jhr[h + 55] |= '\x80';
         put32(b.jdx, 2 * 8 + 4, copy);
       },
       false},
      {"signature broken", [](JamImage& b, uint32_t h) { b.jhr[h] = 'X'; }, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    FakeJamFiles files(base);
    files.before_first_lock = [&](FakeJamFiles& f) { row.change(f.base, at); };
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.killed, (Killed{{1, "Spammer"}, {5, "SPAMMER"}, {7, "Spammer"}}));
    const JamImage expected = deleted_at(files.at_lock, {0, 4, 6});
    EXPECT_EQ(files.base.jhr, expected.jhr);
    EXPECT_EQ(files.base.jdx, expected.jdx);
    EXPECT_EQ(r.err, row.damaged ? jam_problem_line({Problem::kDamaged, 0,
                                                     Verdict::kBadHeaderSignature, true, 3})
                                 : "");
    expect_clean(files, r);
  }
}

// A tosser appends messages, raising the counters, between the scan and the
// lock: they are not touched (a listed sender's too: the next run sees it),
// and the counters go on from where the tosser left them.
TEST(JamPurge, TosserAppendsBetweenScanAndLock) {
  const JamImage base = spam_base();
  FakeJamFiles files(base);
  files.before_first_lock = [](FakeJamFiles& f) {
    for (const char* s : {"Newcomer", "Spammer", "Friend"}) f.base.add_sender(s, kEcho);
    put32(f.base.jhr, 8, 43);
    put32(f.base.jhr, 12, 11);
  };
  const Purged r = purge(files, {"SPAMMER"});
  EXPECT_EQ(r.killed, kSpamKilled);
  EXPECT_EQ(r.err, "");
  const JamImage expected = deleted_at(files.at_lock, kSpam);
  EXPECT_EQ(files.base.jhr, expected.jhr);
  EXPECT_EQ(files.base.jdx, expected.jdx);
  EXPECT_EQ(get32(files.base.jhr, 8), 47u);
  EXPECT_EQ(get32(files.base.jhr, 12), 7u);
  EXPECT_TRUE(jam::read_message(jam::read_fixed_header(files.base.jhr).header, files.base.jhr,
                                files.base.jdx, 9).live());
}

// An index record naming a header that an earlier record named is damage
// of the later one, whatever order the index names headers in.
TEST(JamPurge, AHeaderNamedAgainIsDamageOfTheLaterRecord) {
  const JamImage good = spam_base();
  const struct {
    const char* what;
    std::vector<uint64_t> headers;  // record i names the header of position headers[i]
    Killed killed;
    uint64_t first_damaged;
    uint64_t others;
  } rows[] = {
      {"the next record", {0, 0, 2, 3}, {{1, "Spammer"}, {3, "spammer"}}, 2, 0},
      {"after others, in rising order", {0, 1, 2, 0, 4}, {{1, "Spammer"}, {3, "spammer"}, {5, "SPAMMER"}}, 4, 0},
      {"out of order, then again", {4, 2, 0, 2, 0, 6}, {{1, "SPAMMER"}, {2, "spammer"}, {3, "Spammer"}, {6, "Spammer"}}, 4, 1},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    JamImage bad = good;
    bad.jdx.clear();
    for (const uint64_t p : row.headers) bad.index(0, offset_of(good, p));
    FakeJamFiles files(bad);
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.killed, row.killed);
    EXPECT_EQ(r.err, jam_problem_line({Problem::kDamaged, 0, Verdict::kSharedHeader, true,
                                       row.first_damaged, row.others}));
  }
}

TEST(JamPurge, DamageKeepsTheBaseOrTheMessageUnwritten) {
  const JamImage good = spam_base();
  const uint32_t third = offset_of(good, 2);
  const struct {
    const char* what;
    void (*damage)(JamImage&, uint32_t);
    Verdict verdict;
    bool of_message;
  } rows[] = {
      {"fixed-header signature", [](JamImage& b, uint32_t) { b.jhr[0] = 'j'; },
       Verdict::kBadFixedSignature, false},
      {"fixed header cut short", [](JamImage& b, uint32_t) { b.jhr.resize(1000); b.jdx.clear(); },
       Verdict::kShortFixedHeader, false},
      {"index record outside .jhr", [](JamImage& b, uint32_t) { put32(b.jdx, 2 * 8 + 4, 0x7FFFFFFF); },
       Verdict::kIndexOutsideHeaders, true},
      {"header without signature", [](JamImage& b, uint32_t h) { b.jhr[h + 1] = 'a'; },
       Verdict::kBadHeaderSignature, true},
      {"subfield past its header", [](JamImage& b, uint32_t h) { put32(b.jhr, h + 76 + 4, 400); },
       Verdict::kSubfieldPastHeader, true},
      {"subfieldlen past the file", [](JamImage& b, uint32_t h) { put32(b.jhr, h + 8, 0x10000000); },
       Verdict::kSubfieldsPastFile, true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    JamImage bad = good;
    row.damage(bad, third);
    FakeJamFiles files(bad);
    const Purged r = purge(files, {"SPAMMER"});
    EXPECT_EQ(r.err, jam_problem_line({Problem::kDamaged, 0, row.verdict, row.of_message,
                                       row.of_message ? 3u : 0u}));
    if (!row.of_message) {
      EXPECT_FALSE(files.opened_for_writing);
      EXPECT_EQ(files.base.jhr, bad.jhr);
      EXPECT_EQ(files.base.jdx, bad.jdx);
      continue;
    }
    EXPECT_EQ(r.killed, (Killed{{1, "Spammer"}, {5, "SPAMMER"}, {7, "Spammer"}}));
    EXPECT_EQ(files.base.jhr, deleted_at(bad, {0, 4, 6}).jhr);
    EXPECT_EQ(files.base.jdx, deleted_at(bad, {0, 4, 6}).jdx);
  }

  // Two damaged messages: the first is named, the other counted.
  JamImage bad = good;
  bad.jhr[third] = 'X';
  put32(bad.jdx, 5 * 8 + 4, 3);
  FakeJamFiles files(bad);
  const Purged r = purge(files, {"SPAMMER"});
  EXPECT_EQ(r.err, "vornafel: JAM base BASE: message 3: message header without its signature (and 1 "
                   "more damaged message)\n");
}

// Whether a tosser that tries the lock at `first` and then once a second
// gets it within its 10 seconds, given the purge's holds.
bool tosser_gets_in(const std::vector<std::pair<jam::Clock::Time, jam::Clock::Time>>& holds,
                    jam::Clock::Time first) {
  for (int try_no = 0; try_no <= 10; ++try_no) {
    const jam::Clock::Time at = first + try_no * 1s;
    bool held = false;
    for (const auto& [from, to] : holds) held |= from <= at && at < to;
    if (!held) return true;
  }
  return false;
}

// Holds end after 50 ms of work and follow each other after 10 ms, for a
// second at most; then the lock stays free for 1.5 s.
TEST(JamPurge, HoldsAreShortAndLeaveRoomForTossers) {
  JamImage base;
  for (int i = 0; i < 1200; ++i) base.add_sender(i % 2 ? "Friend" : "Spammer", kEcho);
  std::vector<uint64_t> listed;
  for (uint64_t i = 0; i < 1200; i += 2) listed.push_back(i);
  FakeJamFiles files(base);
  FakeClock clock;
  files.clock = &clock;
  files.per_write = 6ms;  // 18 ms a deletion, 10.8 s of writing: more than a tosser waits
  const Purged r = purge(files, clock, {"SPAMMER"});
  EXPECT_EQ(r.killed.size(), 600u);
  EXPECT_EQ(files.base.jhr, deleted_at(base, listed).jhr);
  EXPECT_EQ(files.base.jdx, deleted_at(base, listed).jdx);
  const auto& holds = files.holds;
  size_t pauses = 0;
  jam::Clock::Time run_began = holds.at(0).first;
  for (size_t i = 0; i < holds.size(); ++i) {
    SCOPED_TRACE(i);
    const auto [from, to] = holds[i];
    EXPECT_LE(to - from, 50ms + 18ms);  // the limit, and the deletion that reached it
    if (i > 0 && from - holds[i - 1].second >= 1500ms) {
      ++pauses;
      run_began = from;
    } else if (i > 0) {
      EXPECT_GE(from - holds[i - 1].second, 10ms);
    }
    EXPECT_LE(to - run_began, 1s + 68ms);
  }
  EXPECT_GE(pauses, 10u);
  for (auto t = holds.front().first - 1s; t < holds.back().second; t += 7ms)
    ASSERT_TRUE(tosser_gets_in(holds, t)) << (t - holds.front().first).count();
  expect_clean(files, r);
}

// Matches are held back in batches; every batch is deleted before the scan
// goes on, still in index order.
TEST(JamPurge, BatchesOfMatches) {
  const JamImage base = spam_base();
  FakeJamFiles files(base);
  FakeClock clock;
  files.clock = &clock;
  jam::PurgeOptions options;
  options.batch = 3;
  const Purged r = purge(files, clock, {"SPAMMER"}, options);
  EXPECT_EQ(r.killed, kSpamKilled);
  EXPECT_EQ(files.holds.size(), 2u);
  EXPECT_EQ(files.base.jhr, deleted_at(base, kSpam).jhr);
  EXPECT_GE(files.holds[1].first - files.holds[0].second, 10ms);
}

// Text storage exhausted under the lock, as the listed senders are judged
// again there, still lets go of it.
TEST(JamPurge, LockReleasedWhenAHoldEndsByAnException) {
  FakeJamFiles files(spam_base());
  class StorageEndsAtTheLock final : public ForwardingJamFiles {
   public:
    using ForwardingJamFiles::ForwardingJamFiles;
    Lock try_lock(int& error) override {
      const Lock lock = ForwardingJamFiles::try_lock(error);
      vf::text_storage_fail_at(1);  // the next text made
      return lock;
    }
  } ending(files);
  FakeClock clock;
  EXPECT_THROW(scan_jam_files(ending, clock, {"SPAMMER"}), std::bad_alloc);
  vf::text_storage_fail_at(0);
  EXPECT_EQ(files.tries, 1);
  EXPECT_FALSE(files.locked);
  EXPECT_EQ(files.writes, 0);
}

TEST(JamPurge, FailuresInWords) {
  const struct {
    jam::Failure failure;
    std::string words;
  } rows[] = {
      {{Problem::kOpen, ENOENT}, "cannot be opened: No such file or directory"},
      {{Problem::kRead, EIO}, "cannot be read: Input/output error"},
      {{Problem::kWrite, 0}, "write failed; nothing more written"},
      {{Problem::kDamaged, 0, Verdict::kBadFixedSignature}, "bad fixed-header signature"},
      {{Problem::kDamaged, 0, Verdict::kSubfieldPastHeader, true, 123456},
       "message 123456: subfield runs past its header"},
      {{Problem::kDamaged, 0, Verdict::kSubfieldPastHeader, true, 7, 5},
       "message 7: subfield runs past its header (and 5 more damaged messages)"},
      {{Problem::kLockTimeout}, "locked by another program for 10 seconds; left as it is"},
  };
  for (const auto& row : rows) EXPECT_EQ(jam::describe(row.failure), row.words);
  // Every problem has words of its own.
  std::set<std::string> seen;
  for (int p = 1; p <= static_cast<int>(Problem::kWrite); ++p)
    EXPECT_TRUE(seen.insert(jam::describe({static_cast<Problem>(p)})).second) << p;
}

}  // namespace
}  // namespace vftest
