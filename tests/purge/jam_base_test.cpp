// The JAM base reader: fixed header, index records, message headers with
// their subfields, the verdicts for damage, and the deletion patches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "purge/jam_image.h"
#include "purge/sender.h"

namespace {

using namespace std::string_literals;
using vf::jam::Verdict;
using vftest::JamImage;
using vftest::jam_header;
using vftest::put32;

constexpr uint32_t kEchoLocal = 0x01000001;

vf::jam::FixedHeader fixed_of(const JamImage& base) {
  const vf::jam::FixedHeaderRead r = vf::jam::read_fixed_header(base.jhr);
  EXPECT_EQ(r.verdict, Verdict::kOk);
  return r.header;
}

vf::jam::Message message_of(const JamImage& base, uint64_t position) {
  return vf::jam::read_message(fixed_of(base), base.jhr, base.jdx, position);
}

TEST(JamFixedHeader, FieldsAndSignature) {
  JamImage base(99990, 0xFFFFFFFE, 3);
  put32(base.jhr, 4, 0x6B28A682);
  put32(base.jhr, 16, 0xFBFBFBFF);  // what one tosser writes for "no password"
  const vf::jam::FixedHeaderRead good = vf::jam::read_fixed_header(base.jhr);
  ASSERT_EQ(good.verdict, Verdict::kOk);
  EXPECT_EQ(good.header.date_created, 0x6B28A682u);
  EXPECT_EQ(good.header.mod_counter, 0xFFFFFFFEu);
  EXPECT_EQ(good.header.active_msgs, 3u);
  EXPECT_EQ(good.header.password_crc, 0xFBFBFBFFu);
  EXPECT_EQ(good.header.base_msg_num, 99990u);

  const struct {
    std::string jhr;
    Verdict verdict;
  } rows[] = {
      {base.jhr.substr(0, 1024), Verdict::kOk},
      {base.jhr.substr(0, 1023), Verdict::kShortFixedHeader},
      {"", Verdict::kShortFixedHeader},
      {"JAM "s + base.jhr.substr(4), Verdict::kBadFixedSignature},
      {"jam\0"s + base.jhr.substr(4), Verdict::kBadFixedSignature},
      {"\0JAM"s + base.jhr.substr(4), Verdict::kBadFixedSignature},
  };
  for (const auto& row : rows)
    EXPECT_EQ(vf::jam::read_fixed_header(row.jhr).verdict, row.verdict) << row.jhr.size();
}

TEST(JamIndex, RecordsAndNumbers) {
  EXPECT_EQ(vf::jam::index_record_count(0), 0u);
  EXPECT_EQ(vf::jam::index_record_count(7), 0u);  // a record still being appended
  EXPECT_EQ(vf::jam::index_record_count(15), 1u);
  EXPECT_EQ(vf::jam::index_record_count(16), 2u);

  JamImage base;
  base.index(0xFFFFFFFF, 0xFFFFFFFF);
  base.index(0xC4E78E22, 0xFFFFFFFF);
  base.index(0xFFFFFFFF, 1024);
  EXPECT_TRUE(vf::jam::index_record(base.jdx, 0).empty());
  EXPECT_FALSE(vf::jam::index_record(base.jdx, 1).empty());  // both fields must say so
  EXPECT_FALSE(vf::jam::index_record(base.jdx, 2).empty());
  EXPECT_EQ(vf::jam::index_record(base.jdx, 1).to_crc, 0xC4E78E22u);
  EXPECT_EQ(vf::jam::index_record(base.jdx, 2).header_offset, 1024u);
  EXPECT_TRUE(vf::jam::index_record(base.jdx, 3).empty());
  EXPECT_TRUE(vf::jam::index_record(base.jdx.substr(0, 23), 2).empty());

  vf::jam::FixedHeader fixed;
  fixed.base_msg_num = 0xFFFFFFFF;
  EXPECT_EQ(vf::jam::message_number(fixed, 0), 0xFFFFFFFFu);
  EXPECT_EQ(vf::jam::message_number(fixed, 5), 0x100000004u);
  fixed.base_msg_num = 99990;
  EXPECT_EQ(vf::jam::message_number(fixed, 10), 100000u);
}

// A base of every kind of message a tosser leaves: live ones, a deleted and
// a locked one, a dead index record, a header without SENDERNAME, a name
// longer than the 36-byte field, two SENDERNAMEs.
JamImage mixed_base() {
  JamImage base(100);
  base.add_sender("John Smith", kEchoLocal);
  base.add_sender("Gone", vf::jam::kDeleted | kEchoLocal);
  base.index(0xFFFFFFFF, 0xFFFFFFFF);
  base.add_sender("Keeper", vf::jam::kLocked);
  base.add(jam_header({{0, "2:200/2"}, {6, "No sender"}}, kEchoLocal));
  base.add(jam_header({{6, "Long"}, {2, "  " + std::string(60, 'x') + "  "}}, 0));
  base.add(jam_header({{2, "First"}, {2, "Second"}}, 0));
  base.add(jam_header({{2, ""}}, 0));
  return base;
}

TEST(JamMessages, ReadFromAWellFormedBase) {
  const JamImage base = mixed_base();
  const struct {
    bool empty, live, deleted, locked, has_sender;
    std::string sender;
  } rows[] = {
      {false, true, false, false, true, "John Smith"},
      {false, false, true, false, true, "Gone"},
      {true, false, false, false, false, ""},
      {false, true, false, true, true, "Keeper"},
      {false, true, false, false, false, ""},
      {false, true, false, false, true, "  " + std::string(60, 'x') + "  "},
      {false, true, false, false, true, "First"},
      {false, true, false, false, true, ""},
  };
  ASSERT_EQ(vf::jam::index_record_count(base.jdx.size()), std::size(rows));
  for (uint64_t i = 0; i < std::size(rows); ++i) {
    const vf::jam::Message m = message_of(base, i);
    SCOPED_TRACE(i);
    EXPECT_EQ(m.verdict, Verdict::kOk);
    EXPECT_EQ(m.number, 100 + i);
    EXPECT_EQ(m.record.empty(), rows[i].empty);
    EXPECT_EQ(m.live(), rows[i].live);
    if (rows[i].empty) continue;
    EXPECT_EQ(m.header.deleted(), rows[i].deleted);
    EXPECT_EQ(m.header.locked(), rows[i].locked);
    EXPECT_EQ(m.header.has_sender, rows[i].has_sender);
    EXPECT_EQ(m.header.sender, rows[i].sender);
    // Headers were added one after the other: each ends where the next begins.
    uint64_t next = base.jhr.size();
    for (uint64_t j = i + 1; j < std::size(rows) && next == base.jhr.size(); ++j)
      if (!rows[j].empty) next = vf::jam::index_record(base.jdx, j).header_offset;
    EXPECT_EQ(m.header.end(), next);
  }
}

// Each row breaks one thing in the mixed base and names the message it hits.
TEST(JamMessages, DamageHasItsVerdictAndStaysWithItsMessage) {
  const JamImage good = mixed_base();
  const uint32_t first = vf::jam::index_record(good.jdx, 0).header_offset;
  const uint32_t last = vf::jam::index_record(good.jdx, 7).header_offset;
  const auto set_offset = [](JamImage& b, uint32_t v) { put32(b.jdx, 4, v); };
  const auto set_sublen = [first](JamImage& b, uint32_t v) { put32(b.jhr, first + 8, v); };
  const auto set_datlen = [first](JamImage& b, size_t field_at, uint32_t v) {
    put32(b.jhr, first + 76 + field_at + 4, v);
  };
  const uint32_t sublen = vftest::get32(good.jhr, first + 8);
  const struct {
    const char* what;
    void (*damage)(JamImage&);
    Verdict verdict;
  } rows[] = {
      {"offset in the fixed header", [](JamImage& b) { put32(b.jdx, 4, 0); }, Verdict::kIndexOutsideHeaders},
      {"offset 1023", [](JamImage& b) { put32(b.jdx, 4, 1023); }, Verdict::kIndexOutsideHeaders},
      {"offset past the file", [](JamImage& b) { put32(b.jdx, 4, 0xFFFFFFFF); }, Verdict::kIndexOutsideHeaders},
      {"76 bytes not in the file",
       [](JamImage& b) { put32(b.jdx, 4, static_cast<uint32_t>(b.jhr.size() - 75)); },
       Verdict::kIndexOutsideHeaders},
      {"offset into the middle of a header", [](JamImage& b) { put32(b.jdx, 4, 1024 + 20); },
       Verdict::kBadHeaderSignature},
      {"signature", [](JamImage& b) { b.jhr[1024 + 3] = ' '; }, Verdict::kBadHeaderSignature},
      {"subfieldlen past the file", [](JamImage& b) { put32(b.jhr, 1024 + 8, 0xFFFFFFFF); },
       Verdict::kSubfieldsPastFile},
      {"datlen past subfieldlen", [](JamImage& b) { put32(b.jhr, 1024 + 76 + 4, 0x10000); },
       Verdict::kSubfieldPastHeader},
      {"datlen at its maximum", [](JamImage& b) { put32(b.jhr, 1024 + 76 + 4, 0xFFFFFFFF); },
       Verdict::kSubfieldPastHeader},
  };
  for (const auto& row : rows) {
    JamImage bad = good;
    row.damage(bad);
    EXPECT_EQ(message_of(bad, 0).verdict, row.verdict) << row.what;
    EXPECT_FALSE(message_of(bad, 0).live()) << row.what;
    EXPECT_EQ(message_of(bad, 3).verdict, Verdict::kOk) << row.what;
    EXPECT_EQ(message_of(bad, 3).header.sender, "Keeper") << row.what;
  }

  // Lengths one byte short or long of the truth.
  JamImage b = good;
  set_sublen(b, sublen - 1);  // the last subfield's data crosses the end
  EXPECT_EQ(message_of(b, 0).verdict, Verdict::kSubfieldPastHeader);
  b = good;
  set_sublen(b, sublen + 3);  // 3 bytes of a subfield head
  EXPECT_EQ(message_of(b, 0).verdict, Verdict::kSubfieldPastHeader);
  b = good;
  set_datlen(b, 0, 7 + 1);  // OADDRESS takes a byte of the next head: the walk meets garbage
  EXPECT_EQ(message_of(b, 0).verdict, Verdict::kSubfieldPastHeader);
  b = good;
  b.jhr.pop_back();  // the last header ends past the file
  EXPECT_EQ(message_of(b, 7).verdict, Verdict::kSubfieldsPastFile);
  b = good;
  set_offset(b, last);  // two records on one header is no damage
  EXPECT_EQ(message_of(b, 0).verdict, Verdict::kOk);

  // A header of no subfields, at the very end of the file.
  JamImage bare;
  bare.add(jam_header({}, 0));
  EXPECT_TRUE(message_of(bare, 0).live());
  EXPECT_FALSE(message_of(bare, 0).header.has_sender);
}

TEST(JamMessages, TextMustLieWithinTheTextFile) {
  vf::jam::MessageHeader h;
  h.text_offset = 100;
  h.text_len = 50;
  EXPECT_EQ(vf::jam::check_text(h, 150), Verdict::kOk);
  EXPECT_EQ(vf::jam::check_text(h, 149), Verdict::kTextPastFile);
  h.text_offset = 0xFFFFFFFF;
  h.text_len = 0xFFFFFFFF;
  EXPECT_EQ(vf::jam::check_text(h, 0x1FFFFFFFDull), Verdict::kTextPastFile);
  EXPECT_EQ(vf::jam::check_text(h, 0x1FFFFFFFEull), Verdict::kOk);
}

TEST(JamMessages, EveryVerdictHasItsOwnWords) {
  const Verdict damage[] = {Verdict::kShortFixedHeader,   Verdict::kBadFixedSignature,
                            Verdict::kIndexOutsideHeaders, Verdict::kBadHeaderSignature,
                            Verdict::kSubfieldsPastFile,  Verdict::kSubfieldPastHeader,
                            Verdict::kTextPastFile};
  EXPECT_EQ(vf::jam::verdict_text(Verdict::kOk), "");
  for (Verdict a : damage) {
    EXPECT_FALSE(vf::jam::verdict_text(a).empty());
    for (Verdict b : damage)
      if (a != b) {
        EXPECT_NE(vf::jam::verdict_text(a), vf::jam::verdict_text(b));
      }
  }
}

// A header read through a window that first lacks bytes, then holds them.
TEST(JamMessages, ReadThroughAWindow) {
  const JamImage base = mixed_base();
  const uint64_t at = vf::jam::index_record(base.jdx, 5).header_offset;
  const vf::jam::Message whole = message_of(base, 5);
  const uint64_t file = base.jhr.size();
  const auto window = [&](uint64_t from, uint64_t to) {
    return vf::jam::Window{from, std::string_view(base.jhr).substr(from, to - from), file};
  };

  vf::jam::HeaderRead r = vf::jam::read_message_header(window(at, at + 75), at);
  EXPECT_EQ(r.verdict, Verdict::kOk);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.need_end, at + 76);
  r = vf::jam::read_message_header(window(at + 1, file), at);  // begins after it
  EXPECT_FALSE(r.complete);
  r = vf::jam::read_message_header(window(0, at + 76), at);
  EXPECT_FALSE(r.complete);
  EXPECT_EQ(r.need_end, whole.header.end());
  r = vf::jam::read_message_header(window(at, whole.header.end() - 1), at);
  EXPECT_FALSE(r.complete);
  r = vf::jam::read_message_header(window(at - 7, whole.header.end()), at);
  ASSERT_TRUE(r.complete);
  EXPECT_EQ(r.header.sender, whole.header.sender);
  EXPECT_EQ(r.header.end(), whole.header.end());

  // Damage is told from the part that shows it, and from the file size.
  JamImage bad = base;
  put32(bad.jhr, at + 8, 0x7FFFFFFF);
  const vf::jam::Window w{at, std::string_view(bad.jhr).substr(at, 76), bad.jhr.size()};
  EXPECT_EQ(vf::jam::read_message_header(w, at).verdict, Verdict::kSubfieldsPastFile);
}

// Applies the patches of one deletion to a copy of the base, the first n of them.
JamImage patched(const JamImage& base, const vf::jam::Deletion& d, size_t n) {
  JamImage out = base;
  for (size_t i = 0; i < n; ++i) {
    const vf::jam::Patch& p = d.patches[i];
    std::string& file = p.file == vf::jam::BaseFile::kJhr ? out.jhr : out.jdx;
    file.replace(p.offset, p.size, p.data());
  }
  return out;
}

TEST(JamDeletion, PatchesInWriteOrderLeaveAReadableBase) {
  JamImage base(1, 41, 7);
  base.add_sender("Alice", kEchoLocal);
  base.add_sender("Spammer", kEchoLocal | 0x10);
  base.add_sender("Bob", kEchoLocal);
  const vf::jam::Message m = message_of(base, 1);
  ASSERT_TRUE(m.live());
  const vf::jam::Deletion d = vf::jam::deletion_patches(fixed_of(base), m.header, 1);

  // After each write, the base still reads; once the first is written, the
  // message is gone for every reader.
  for (size_t n = 0; n <= 3; ++n) {
    SCOPED_TRACE(n);
    const JamImage now = patched(base, d, n);
    ASSERT_EQ(vf::jam::read_fixed_header(now.jhr).verdict, Verdict::kOk);
    const vf::jam::Message after = message_of(now, 1);
    EXPECT_EQ(after.verdict, Verdict::kOk);
    EXPECT_EQ(after.live(), n == 0);
    EXPECT_EQ(after.record.empty(), n >= 2);
    EXPECT_TRUE(message_of(now, 0).live());
    EXPECT_TRUE(message_of(now, 2).live());
  }
  const JamImage done = patched(base, d, 3);
  EXPECT_EQ(vftest::get32(done.jhr, m.header.offset + 52), kEchoLocal | 0x10 | vf::jam::kDeleted);
  EXPECT_EQ(done.jdx.substr(8, 8), std::string(8, '\xFF'));
  EXPECT_EQ(fixed_of(done).mod_counter, 42u);
  EXPECT_EQ(fixed_of(done).active_msgs, 6u);
  EXPECT_EQ(d.fixed_after.mod_counter, 42u);
  EXPECT_EQ(d.fixed_after.active_msgs, 6u);

  // Nothing else changed: every other byte of both files is as before.
  size_t changed = 0;
  for (size_t i = 0; i < base.jhr.size(); ++i) changed += base.jhr[i] != done.jhr[i];
  for (size_t i = 0; i < base.jdx.size(); ++i) changed += base.jdx[i] != done.jdx[i];
  EXPECT_EQ(changed, 1u /* the attribute's top byte */ + 8 /* the record */ +
                         1 /* modcounter 41 -> 42 */ + 1 /* activemsgs 7 -> 6 */);
}

TEST(JamDeletion, FixedHeaderArithmeticAndChaining) {
  const struct {
    uint32_t mod_before, active_before, mod_after, active_after;
  } rows[] = {
      {0, 1, 1, 0},
      {0xFFFFFFFF, 5, 0, 4},           // modcounter wraps
      {7, 0, 8, 0},                    // activemsgs never below 0
      {0x7FFFFFFF, 0xFFFFFFFF, 0x80000000, 0xFFFFFFFE},
  };
  vf::jam::MessageHeader h;
  h.offset = 1024;
  for (const auto& row : rows) {
    vf::jam::FixedHeader f;
    f.mod_counter = row.mod_before;
    f.active_msgs = row.active_before;
    const vf::jam::Deletion d = vf::jam::deletion_patches(f, h, 0);
    EXPECT_EQ(d.fixed_after.mod_counter, row.mod_after);
    EXPECT_EQ(d.fixed_after.active_msgs, row.active_after);
    const vf::jam::Patch& p = d.patches[2];
    EXPECT_EQ(p.offset, 8u);
    std::string bytes(8, '\0');
    put32(bytes, 0, row.mod_after);
    put32(bytes, 4, row.active_after);
    EXPECT_EQ(p.data(), bytes);
  }

  // Two deletions in one hold: the second starts from what the first left.
  JamImage base(1, 10, 2);
  base.add_sender("Spammer");
  base.add_sender("Spammer");
  const vf::jam::Deletion one = vf::jam::deletion_patches(fixed_of(base), message_of(base, 0).header, 0);
  const vf::jam::Deletion two = vf::jam::deletion_patches(one.fixed_after, message_of(base, 1).header, 1);
  const JamImage done = patched(patched(base, one, 3), two, 3);
  EXPECT_EQ(fixed_of(done).mod_counter, 12u);
  EXPECT_EQ(fixed_of(done).active_msgs, 0u);
  EXPECT_FALSE(message_of(done, 0).live());
  EXPECT_FALSE(message_of(done, 1).live());
  EXPECT_EQ(two.patches[1].offset, 8u);
}

// SENDERNAME is read by the rules of the 36-byte field, without its cut.
TEST(JamSender, WholeNameReadings) {
  const std::string long_name = "Abcdefghij Klmnopqrst Uvwxyzabcd Efghijklmn";  // 43 bytes
  const struct {
    std::string name, display, match;
  } rows[] = {
      {long_name + "   ", long_name, "ABCDEFGHIJ KLMNOPQRST UVWXYZABCD EFGHIJKLMN"},
      {"  Bob   ", "Bob", "BOB"},
      {"john smith", "john smith", "JOHN SMITH"},
      {"John\0Smith"s, "John", "JOHN"},
      {"J\x81rgen", "J\x81rgen", "J\x81RGEN"},
      {"", "", ""},
      {"    ", "", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(vf::display_sender_whole(row.name), row.display) << row.match;
    EXPECT_EQ(vf::match_sender_whole(row.name), row.match) << row.match;
  }
  // The 36-byte field still cuts.
  EXPECT_EQ(vf::display_sender(long_name), long_name.substr(0, 36));
}

}  // namespace

namespace {

// The CHRS kludge is the first FTSKLUDGE subfield whose text begins with
// "CHRS:" in any case; the same text in another subfield is none.
TEST(JamMessages, TheFirstChrsKludgeOfTheSubfields) {
  struct Row {
    std::vector<vftest::JamSubfield> subfields;
    std::string kludge;
  };
  const Row rows[] = {
      {{{2, "Ivan"}, {2000, "TZUTC: 0300"}, {2000, "CHRS: CP866 2"}, {2000, "CHRS: UTF-8 4"}},
       "CHRS: CP866 2"},
      {{{2000, "chrs:koi8-r 2"}, {2, "Ivan"}}, "chrs:koi8-r 2"},
      {{{6, "CHRS: CP866 2"}, {2000, "CHRS"}, {2000, "CHRX: CP866"}, {2000, ""}}, ""},
      {{}, ""},
  };
  for (const Row& row : rows) {
    const std::string jhr = std::string(1024, '\0') + vftest::jam_header(row.subfields, 0);
    const vf::jam::Window window{0, jhr, jhr.size()};
    const vf::jam::HeaderRead r = vf::jam::read_message_header(window, 1024);
    ASSERT_EQ(r.verdict, vf::jam::Verdict::kOk);
    ASSERT_TRUE(r.complete);
    EXPECT_EQ(vf::jam::charset_kludge(r.header.subfields), row.kludge);
  }
}

}  // namespace
