// The JAM purge on bases tossed by crashmail: exactly the listed senders'
// messages deleted the reference way, every other byte of the four files
// unchanged, and jamnntpd lists exactly the rest.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers.h"
#include "purge/area_scan.h"
#include "purge/jam_fake_files.h"
#include "purge/jam_image.h"
#include "formats/jam/jam_dos.h"
#include "formats/jam/jam_purge.h"
#include "purge/sender.h"
#include "support/harness.h"

namespace {

using namespace std::string_literals;
namespace jam = vf::jam;

// The whole contents of a base's files at one moment. The headers and index sit together in a
// JamImage because deleted_at takes and returns that pair.
struct FourFiles {
  vftest::JamImage index_and_headers;
  std::string jdt, jlr;
};

FourFiles snapshot(const std::string& base) {
  FourFiles f;
  f.index_and_headers.jhr = vftest::read_file(base + ".jhr");
  f.index_and_headers.jdx = vftest::read_file(base + ".jdx");
  f.jdt = vftest::read_file(base + ".jdt");
  f.jlr = vftest::read_file(base + ".jlr");
  return f;
}

// One deletion as the scan tells it. The defaulted comparison lets a whole vector be checked at
// once, so order counts as well as content.
struct Killed {
  uint64_t number;
  std::string sender;
  bool operator==(const Killed&) const = default;
};

// Gives the deletions in the order the scan told them. A base that does not open is recorded as a
// failure and yields an empty list.
std::vector<Killed> purge(const std::string& base, const std::vector<vf::Text>& names) {
  jam::Failure failure;
  auto files = jam::DosJamFiles::open(base + ".jhr", base + ".jdx", failure);
  EXPECT_FALSE(failure) << jam::describe(failure);
  std::vector<Killed> killed;
  if (!files) return killed;
  const vftest::AreaScan scan = vftest::scan_jam_files(*files, jam::system_clock(), names);
  EXPECT_EQ(scan.err, "");
  for (const auto& [number, sender] : scan.killed) killed.push_back({number, sender});
  return killed;
}

// Tosses one message per sender, numbered from `first`, purges the listed
// names, and checks the base and what jamnntpd makes of it.
void toss_and_purge(const std::vector<std::string>& senders, const std::vector<vf::Text>& names,
                    uint32_t first = 1) {
  const vftest::TempDir dir;
  const std::string base = vftest::peers::toss(dir, "area", senders);
  ASSERT_FALSE(testing::Test::HasFailure());
  // Offset 20 of the fixed header holds basemsgnum, from which messages are numbered. It is raised
  // before the snapshot, so the new value belongs to the state the purge must preserve.
  if (first != 1) {
    std::string jhr = vftest::read_file(base + ".jhr");
    vftest::put32(jhr, 20, first);
    vftest::write_file(base + ".jhr", jhr);
  }
  const FourFiles before = snapshot(base);

  const vf::SenderNames listed(names);
  std::vector<uint64_t> positions;
  std::vector<Killed> expected;
  std::vector<size_t> kept;
  for (size_t i = 0; i < senders.size(); ++i) {
    // Positions count from 0 and pick index records; reported numbers add `first`. With first
    // 99995, position 3 is reported as 99998. The report has the display form, so "SPAMMER  " is
    // expected as "SPAMMER".
    if (listed.contains(vf::match_sender_whole(senders[i]))) {
      positions.push_back(i);
      expected.push_back({first + i, std::string(vf::display_sender_whole(senders[i]))});
    } else {
      kept.push_back(i);
    }
  }
  // Without a deleted and a kept message in each case, the checks below could pass on a purge that
  // does nothing or takes everything.
  ASSERT_FALSE(positions.empty());
  ASSERT_FALSE(kept.empty());
  EXPECT_EQ(purge(base, names), expected);

  const FourFiles after = snapshot(base);
  // The reference is built from the earlier snapshot, not from the purged files, so any stray byte
  // shows up as a difference.
  const vftest::JamImage reference = vftest::deleted_at(before.index_and_headers, positions);
  EXPECT_EQ(after.index_and_headers.jhr, reference.jhr);
  EXPECT_EQ(after.index_and_headers.jdx, reference.jdx);
  EXPECT_EQ(after.jdt, before.jdt);
  EXPECT_EQ(after.jlr, before.jlr);

  vftest::peers::expect_reader_lists(base, senders, first, kept);
}

TEST(JamPurgePeers, ListedSendersInAnyLetterCase) {
  toss_and_purge({"Spammer", "Friend", "spammer", "SPAMMER  ", "  Spammer", "Spam mer", "",
                  "Spammer Jr", "J\x81rgen", "j\x81rgen", "Abcdefghij Klmnopqrst Uvwxyzabcd Ef"},
                 {"SPAMMER", "J\x81RGEN", "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EF"});
}

TEST(JamPurgePeers, TheEmptyNameTakesMessagesWithoutASender) {
  toss_and_purge({"Friend", "", "Other", ""}, {""});
}

// 130 senders are 26 rounds of the cycle: 52 messages go, 78 stay, among them the nameless ones,
// as "" is not listed here.
TEST(JamPurgePeers, MoreThanAHundredMessages) {
  const std::string cycle[] = {"Spammer", "spammer  ", "Friend", "", "Another Friend"};
  std::vector<std::string> senders;
  for (size_t i = 0; i < 130; ++i) senders.push_back(cycle[i % std::size(cycle)]);
  toss_and_purge(senders, {"SPAMMER"});
}

// Positions 0, 3, 6 and 9 are listed, so the deletions are 99995, 99998, 100001 and 100004, on
// both sides of the step to six digits.
TEST(JamPurgePeers, NumbersPastFiveDigits) {
  std::vector<std::string> senders;
  for (int i = 0; i < 12; ++i) senders.push_back(i % 3 ? "Friend" : "Spammer");
  toss_and_purge(senders, {"SPAMMER"}, 99995);
}

}  // namespace
