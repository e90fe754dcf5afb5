// The code-page tables: made again by their script, they are the ones
// checked in; and what they say about the pages' letters.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "codepage/charset.h"
#include "codepage/readable.h"
#include "codepage/utf8.h"
#include "support/harness.h"

namespace {

using vf::Charset;

TEST(CodePageTables, TheScriptMakesTheCheckedInTablesAgain) {
  if (std::system("command -v python3 >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "python3 is missing: the tables cannot be made again";
  const vftest::TempDir dir;
  const std::string source = VORNAFEL_SOURCE_DIR "/src/codepage/";
  const std::string made = dir.path() + "/tables.cpp";
  const std::string command = "python3 " + source + "make_tables.py " + made + " 2>/dev/null";
  ASSERT_EQ(std::system(command.c_str()), 0) << command;
  EXPECT_EQ(vftest::read_file(made), vftest::read_file(source + "tables.cpp"));
}

// Bytes of each page that fold together, and bytes that stand alone.
struct FoldRow {
  Charset page;
  uint8_t byte;
  uint8_t folds_to;
};

TEST(CodePageTables, EachByteFoldsToTheLowestByteOfItsClass) {
  const FoldRow rows[] = {
      {Charset::Cp866, 0xA0, 0x80},   // а to А
      {Charset::Cp866, 0xEF, 0x9F},   // я to Я
      {Charset::Cp866, 0xF1, 0xF0},   // ё to Ё
      {Charset::Cp866, 0x80, 0x80},
      {Charset::Cp437, 0x9A, 0x81},   // Ü to ü, the lower byte
      {Charset::Cp437, 0x8E, 0x84},   // Ä to ä
      {Charset::Cp437, 0xE5, 0xE4},   // σ to Σ
      {Charset::Cp437, 0xE2, 0xE2},   // Γ: its γ is not in the page
      {Charset::Cp437, 0xE9, 0xE9},   // Θ
      {Charset::Cp437, 0xEA, 0xEA},   // Ω
      {Charset::Cp437, 0xE6, 0xE6},   // µ: its μ is not in the page
      {Charset::Cp437, 'z', 'Z'},
      {Charset::Cp1251, 0xE0, 0xC0},  // а to А
      {Charset::Cp1251, 0x98, 0x98},  // undefined
      {Charset::Cp1251, 0x90, 0x80},  // ђ to Ђ
      {Charset::Koi8R, 0xC1, 0xC1},   // а (KOI8-R puts lower case first)
      {Charset::Koi8R, 0xE1, 0xC1},   // А to а
      {Charset::Latin1, 0xFC, 0xDC},  // ü to Ü
      {Charset::Latin1, 0xDF, 0xDF},  // ß has no simple fold
      {Charset::Latin1, 0xFF, 0xFF},  // ÿ: Ÿ is not in the page
      {Charset::Cp852, 0xA5, 0xA4},   // ą to Ą
      {Charset::Cp850, 0xA0, 0xA0},   // á: Á (0xB5) lies above it
      {Charset::Cp850, 0xB5, 0xA0},
  };
  for (const FoldRow& row : rows)
    EXPECT_EQ(vf::fold_table(row.page)[row.byte], row.folds_to)
        << vf::charset_name(row.page) << " byte " << int(row.byte);
}

TEST(Charsets, NamesInAnyCaseAndTheCHRSKludge) {
  EXPECT_EQ(vf::charset_named("cp866"), Charset::Cp866);
  EXPECT_EQ(vf::charset_named("+7_fido"), Charset::Cp866);
  EXPECT_EQ(vf::charset_named("iso-8859-1"), Charset::Latin1);
  EXPECT_EQ(vf::charset_named("Koi8-R"), Charset::Koi8R);
  EXPECT_EQ(vf::charset_named("utf-8"), Charset::Utf8);
  for (const char* unknown : {"", "IBMPC", "CP8666", "UTF8", "LATIN-2", " CP866"})
    EXPECT_EQ(vf::charset_named(unknown), std::nullopt) << unknown;

  EXPECT_EQ(vf::charset_of_kludge("CHRS: CP866 2"), Charset::Cp866);
  EXPECT_EQ(vf::charset_of_kludge("chrs: +7_FIDO 2"), Charset::Cp866);
  EXPECT_EQ(vf::charset_of_kludge("CHRS:utf-8 4"), Charset::Utf8);
  EXPECT_EQ(vf::charset_of_kludge("CHRS: LATIN-1"), Charset::Latin1);
  EXPECT_EQ(vf::charset_of_kludge("CHRS: IBMPC 2"), std::nullopt);
  EXPECT_EQ(vf::charset_of_kludge("CHRS: KLINGON 2"), std::nullopt);
  EXPECT_EQ(vf::charset_of_kludge("CODEPAGE: 866"), std::nullopt);
  EXPECT_EQ(vf::charset_of_kludge("CHR"), std::nullopt);
}

TEST(Charsets, NamesHeldInACodePageCharacterByCharacter) {
  std::string held;
  ASSERT_TRUE(vf::held_in_page("ИВАН иван", Charset::Cp866, held));
  EXPECT_EQ(held, "\x88\x82\x80\x8D \x88\x82\x80\x8D");
  ASSERT_TRUE(vf::held_in_page("JÜRGEN", Charset::Cp437, held));
  EXPECT_EQ(held, "J\x81RGEN");
  // γ is not in code page 437, but Γ, which folds to it, is
  ASSERT_TRUE(vf::held_in_page("γ", Charset::Cp437, held));
  EXPECT_EQ(held, "\xE2");
  EXPECT_FALSE(vf::held_in_page("JÜRGEN", Charset::Cp866, held));
  EXPECT_FALSE(vf::held_in_page("ИВАН", Charset::Latin1, held));
}

TEST(Utf8, InvalidFormsAreRefusedAndCharactersFoldSimply) {
  for (const char* bad : {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80",
                          "\xD0", "\xE2\x82", "a\xFF", "\xF8\x88\x80\x80\x80"})
    EXPECT_FALSE(vf::valid_utf8(bad)) << bad;
  for (const char* good : {"", "abc", "Иван", "\xF4\x8F\xBF\xBF", "\xEF\xBF\xBD"})
    EXPECT_TRUE(vf::valid_utf8(good)) << good;

  std::string folded;
  ASSERT_TRUE(vf::fold_utf8("ИВАН Petrov ẞ K", folded));  // ẞ to ß, the Kelvin sign to k
  EXPECT_EQ(folded, "иван petrov ß k");
  ASSERT_TRUE(vf::fold_utf8("\xC8\xBA", folded));  // Ⱥ folds to three bytes
  EXPECT_EQ(folded, "\xE2\xB1\xA5");
  EXPECT_FALSE(vf::fold_utf8("Ив\xD0", folded));
}

// Lines a person reads show characters, and \xHH for what is none.
TEST(Readable, DecodedByTheCharsetWithWhatCannotBeShownAsHex) {
  EXPECT_EQ(vf::readable_in("\x88\xA2\xA0\xAD", Charset::Cp866), "Иван");
  EXPECT_EQ(vf::readable_in("\xC8\x98\t", Charset::Cp1251), "И\\x98\\x09");  // undefined, C0
  EXPECT_EQ(vf::readable_in("\xFC\x85\x7F", Charset::Latin1), "ü\\x85\\x7F");  // C1, DEL
  EXPECT_EQ(vf::readable_in("\x81\x01", Charset::Cp437), "ü\\x01");
  EXPECT_EQ(vf::readable_utf8("Ив\xD0 \xC2\x85\xE2\x82"), "Ив\\xD0 \\xC2\\x85\\xE2\\x82");
  EXPECT_EQ(vf::charset_list(),
            "CP437, CP850, CP852, CP866 (+7_FIDO), CP1251, KOI8-R, LATIN-1 (ISO-8859-1) or UTF-8");
}

}  // namespace
