/*
 * Pins down the rules for DOS file names and packed times using literal inputs and no files.
 * Tables of cases cover which names are valid and which a wildcard matches. The one-pass reader is
 * then held to the results of fold and wildcard_match, so a change to either side must keep both
 * in step. The time test sets the process time zone first, because its expected hour is UTC.
 */
#include "dosfile/dosname.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace vf::dos {
namespace {

TEST(DosName, EightThreeValidity) {
  struct Case {
    const char* name;
    bool valid;
  } cases[] = {
      {"1.MSG", true},        {"12345678.MSG", true}, {"NOEXT", true},        {"a.b", true},
      {"\x80\xFF.\xE9", true}, {"!#$%&'().-@^", true}, {"!#$%&'()", true},  {"123456789.MSG", false},
      {"1.MSGX", false},      {".MSG", false},        {"1.", false},          {"1.M.G", false},
      {"", false},            {"A B.MSG", false},     {"A+B.MSG", false},     {"A[1].MSG", false},
      {"A;B", false},         {"A\tB", false},        {"A\x7F", false},       {".", false},
      {"..", false},          {"A=B", false},         {"A|B", false},         {"A\"B", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_dos_name(c.name), c.valid) << c.name;
}

// Name and extension are compared as blank-padded fields of 8 and 3. So "1?.MSG" matches "1.MSG"
// because ? accepts the padding, "A*B.MSG" ignores the B after the star, and ten letters before
// the dot are cut to eight.
TEST(DosName, WildcardsFollowTheElevenCharacterForm) {
  struct Case {
    const char* pattern;
    const char* name;
    bool match;
  } cases[] = {
      {"*.MSG", "1.MSG", true},          {"*.MSG", "12345678.MSG", true},
      {"*.MSG", "1.MSX", false},         {"*.MSG", "MSG", false},
      {"*.msg", "17.MSG", true},         {"*", "NOEXT", true},
      {"*", "A.TXT", false},             {"*.*", "A.TXT", true},
      {"*.*", "NOEXT", true},            {"?.MSG", "1.MSG", true},
      {"?.MSG", "12.MSG", false},        {"1?.MSG", "1.MSG", true},
      {"A*B.MSG", "AXYZ.MSG", true},     {"*.M*", "1.MSG", true},
      {"17.MSG", "17.MSG", true},        {"17.MSG", "170.MSG", false},
      {"ABCDEFGHIJ.MSG", "ABCDEFGH.MSG", true},
  };
  for (const Case& c : cases)
    EXPECT_EQ(wildcard_match(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

// The listing reads each name once into its upper-case and 11-character
// forms; both must be what the general folding and matching give.
TEST(DosName, OnePassReadingAgreesWithFoldingAndMatching) {
  const char* names[] = {"1.MSG",   "17.msg",  "12345678.MSG", "NOEXT", "a.b",   "\x80\xFF.\xE9",
                         "!#$%&'()", "Ab~1.Ms", "ABCDEFGH",     "x.y1",  "7.MSX", "12.M"};
  const char* patterns[] = {"*.MSG", "*.msg", "*",      "*.*",     "?.MSG",  "1?.MSG",
                            "A*.*",  "*.M*",  "17.MSG", "ABCDEFGHIJ.MSG", "???.?", "*.MS"};
  for (const char* name : names) {
    DosName read;
    ASSERT_TRUE(read_dos_name(name, read)) << name;
    EXPECT_EQ(std::string(read.shown.data(), read.length), fold(name)) << name;
    // The longest name takes 12 characters, so the buffer needs a 13th for this NUL.
    EXPECT_EQ(read.shown[read.length], '\0') << name;
    for (const char* pattern : patterns)
      EXPECT_EQ(DosPattern(pattern).matches(read.fcb), wildcard_match(pattern, name))
          << pattern << " " << name;
  }
}

TEST(DosName, FoldingChangesOnlyAToZ) {
  // The literal is split after \xE9 because the digit 1 would otherwise be read as part of the hex
  // escape.
  EXPECT_EQ(fold("abz{`@\xE9" "1.msg"), "ABZ{`@\xE9" "1.MSG");
  EXPECT_TRUE(folds_equal("17.msg", "17.MSG"));
  // These bytes differ by 0x20, just as a and A do, yet must stay distinct.
  EXPECT_FALSE(folds_equal("\xE9.MSG", "\xC9.MSG"));
  EXPECT_FALSE(folds_equal("1.MSG", "1.MSGX"));
}

TEST(DosName, PackedTimeAndDateWithClamping) {
  setenv("TZ", "UTC", 1);
  tzset();
  // 2024-02-29 13:45:59 UTC
  PackedTime t = pack_time(1709214359);
  EXPECT_EQ(t.time >> 11, 13);
  EXPECT_EQ((t.time >> 5) & 0x3F, 45);
  // Seconds are stored in units of two: 59 becomes 29 and reads back as 58.
  EXPECT_EQ((t.time & 0x1F) * 2, 58);
  EXPECT_EQ(t.date >> 9, 2024 - 1980);
  EXPECT_EQ((t.date >> 5) & 0x0F, 2);
  EXPECT_EQ(t.date & 0x1F, 29);

  PackedTime early = pack_time(0);  // 1970: before DOS dates begin
  // Year 0, month 1, day 1: clamped to 1980-01-01.
  EXPECT_EQ(early.date, (1 << 5) | 1);
  EXPECT_EQ(early.time, 0);
  PackedTime late = pack_time(4354819200);  // 2108
  // Seven bits of year end at 1980 + 127 = 2107, so 2108 is held at December 2107 instead of
  // wrapping to 1980.
  EXPECT_EQ(late.date >> 9, 127);
  EXPECT_EQ((late.date >> 5) & 0x0F, 12);
}

}  // namespace
}  // namespace vf::dos
