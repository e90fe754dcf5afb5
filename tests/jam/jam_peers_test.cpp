// JAM bases written by a real tosser (crashmail), read by the base reader,
// and read back by a real reader (jamnntpd): the same messages, numbers and
// senders on both sides.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers.h"
#include "formats/jam/jam_base.h"
#include "purge/jam_image.h"
#include "purge/sender.h"
#include "support/harness.h"

namespace {

using namespace std::string_literals;
namespace jam = vf::jam;

struct Files {
  std::string jhr, jdx;
};

Files load(const std::string& base) {
  return {vftest::read_file(base + ".jhr"), vftest::read_file(base + ".jdx")};
}

// Every index record of the base, read whole; damage fails the test. The
// senders are views into `f`.
std::vector<jam::Message> messages_of(const Files& f, jam::FixedHeader& fixed) {
  const jam::FixedHeaderRead r = jam::read_fixed_header(f.jhr);
  EXPECT_EQ(r.verdict, jam::Verdict::kOk);
  fixed = r.header;
  std::vector<jam::Message> out;
  for (uint64_t i = 0; i < jam::index_record_count(f.jdx.size()); ++i) {
    out.push_back(jam::read_message(fixed, f.jhr, f.jdx, i));
    EXPECT_EQ(out.back().verdict, jam::Verdict::kOk) << jam::verdict_text(out.back().verdict);
  }
  return out;
}

// The base holds one live message per sender, in toss order, numbered from
// `first`, each with the sender's bytes whole; jamnntpd lists the same.
void expect_read_back(const std::string& base, const std::vector<std::string>& senders,
                      uint64_t first) {
  ASSERT_FALSE(testing::Test::HasFailure()) << "no base to read";
  jam::FixedHeader fixed;
  const Files files = load(base);  // the messages' senders are views into it
  const std::vector<jam::Message> messages = messages_of(files, fixed);
  ASSERT_EQ(messages.size(), senders.size());
  EXPECT_EQ(fixed.base_msg_num, first);
  for (size_t i = 0; i < senders.size(); ++i) {
    const jam::Message& m = messages[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(m.number, first + i);
    EXPECT_TRUE(m.live());
    EXPECT_FALSE(m.header.locked());
    // crashmail writes no SENDERNAME for a message without a sender name.
    EXPECT_EQ(m.header.has_sender, !senders[i].empty());
    EXPECT_EQ(m.header.sender, senders[i]);
  }

  std::vector<size_t> all(senders.size());
  for (size_t i = 0; i < all.size(); ++i) all[i] = i;
  vftest::peers::expect_reader_lists(base, senders, first, all);
}

TEST(JamPeers, SendersAsTheTosserWroteThem) {
  const vftest::TempDir dir;
  const std::vector<std::string> senders = {
      "John Smith", "john smith", "JOHN SMITH", "Bob   ", "  Lead Space", "J\x81rgen", "",
      "Abcdefghij Klmnopqrst Uvwxyzabcd Ef",  // 35 bytes: the most a packet holds
  };
  const std::string base = vftest::peers::toss(dir, "echo", senders);
  expect_read_back(base, senders, 1);

  // The readings a name list is matched against.
  jam::FixedHeader fixed;
  const Files files = load(base);
  const std::vector<jam::Message> m = messages_of(files, fixed);
  ASSERT_EQ(m.size(), senders.size());
  for (size_t i : {0, 1, 2}) EXPECT_EQ(vf::match_sender_whole(m[i].header.sender), "JOHN SMITH");
  EXPECT_EQ(vf::display_sender_whole(m[3].header.sender), "Bob");
  EXPECT_EQ(vf::match_sender_whole(m[3].header.sender), "BOB");
  EXPECT_EQ(vf::display_sender_whole(m[4].header.sender), "Lead Space");
  EXPECT_EQ(vf::match_sender_whole(m[5].header.sender), "J\x81RGEN");
  EXPECT_EQ(vf::match_sender_whole(m[6].header.sender), "");
}

TEST(JamPeers, MoreThanAHundredMessages) {
  const vftest::TempDir dir;
  const std::string cycle[] = {"Spammer", "spammer  ", "Friend", "", "Another Friend"};
  std::vector<std::string> senders;
  for (size_t i = 0; i < 130; ++i) senders.push_back(cycle[i % std::size(cycle)]);
  expect_read_back(vftest::peers::toss(dir, "big", senders), senders, 1);
}

// A base whose numbers pass 99999, made by raising basemsgnum in a tossed
// base's fixed header.
TEST(JamPeers, NumbersPastFiveDigits) {
  const vftest::TempDir dir;
  std::vector<std::string> senders;
  for (int i = 0; i < 12; ++i) senders.push_back(i % 3 ? "Friend" : "Spammer");
  const std::string base = vftest::peers::toss(dir, "old", senders);
  ASSERT_FALSE(HasFailure());
  std::string jhr = vftest::read_file(base + ".jhr");
  ASSERT_GE(jhr.size(), jam::kFixedHeaderSize);
  vftest::put32(jhr, 20, 99995);
  vftest::write_file(base + ".jhr", jhr);
  expect_read_back(base, senders, 99995);
}

}  // namespace
