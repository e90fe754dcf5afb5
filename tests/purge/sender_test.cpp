// The two readings of the sender field, and the name list lookup.
#include <gtest/gtest.h>

#include <string>

#include "purge/sender.h"

namespace {

using namespace std::string_literals;

std::string field(const std::string& name, char pad) {
  std::string f = name;
  f.resize(vf::kSenderFieldSize, pad);
  return f;
}

struct Row {
  std::string field;
  std::string display;
  std::string match;
};

TEST(SenderField, DisplayAndMatchReadings) {
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  const Row rows[] = {
      {field("John Smith", '\0'), "John Smith", "JOHN SMITH"},
      {field("John Smith", ' '), "John Smith", "JOHN SMITH"},
      {field("   Joe Q. Public", '\0'), "Joe Q. Public", "JOE Q. PUBLIC"},
      {field("Sysop  ", '\0'), "Sysop  ", "SYSOP  "},
      {field("", '\0'), "", ""},
      {field("", ' '), "", ""},
      {letters, letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"},
      // bytes left over after the NUL are not part of the name
      {field("John\0\x7F\xD5\r\nOld Name"s, '\x7F'), "John", "JOHN"},
      {field("\0John Smith"s, ' '), "", ""},
      {field("  \0  John"s, ' '), "", ""},
      // only a to z fold; other bytes are compared as they stand
      {field("j\x81rgen [sysop]", '\0'), "j\x81rgen [sysop]", "J\x81RGEN [SYSOP]"},
      // only the first 36 bytes are the field
      {letters + "KLMN", letters, "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ"},
      {field("Tab\tName", ' '), "Tab\tName", "TAB\tNAME"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(vf::display_sender(row.field), row.display) << row.match;
    EXPECT_EQ(vf::match_sender(row.field), row.match) << row.match;
  }
}

TEST(SenderNames, ExactEqualityOfUpperCaseNames) {
  const vf::SenderNames names({"JOHN SMITH", "SYSOP", "", "JOHN SMITH"});
  EXPECT_TRUE(names.contains("JOHN SMITH"));
  EXPECT_TRUE(names.contains("SYSOP"));
  EXPECT_TRUE(names.contains(""));
  EXPECT_FALSE(names.contains("SYSOP  "));
  EXPECT_FALSE(names.contains("JOHN"));
  EXPECT_FALSE(names.contains("John Smith"));
  EXPECT_FALSE(names.contains("JOHN SMITH\0"s));
  EXPECT_FALSE(vf::SenderNames({}).contains(""));
}

// Short lists are compared name by name, long ones looked up in a set: lists
// of every length on both sides of that change give the same verdicts.
TEST(SenderNames, ShortAndLongListsGiveTheSameVerdicts) {
  for (size_t count = 1; count <= 20; ++count) {
    std::vector<vf::Text> listed;
    for (size_t i = 0; i < count; ++i) listed.push_back("SENDER " + std::to_string(i));
    const vf::SenderNames names(listed);
    for (size_t i = 0; i < count; ++i) {
      EXPECT_TRUE(names.contains(listed[i])) << count << " names";
      EXPECT_TRUE(names.lists_sender("sender " + std::to_string(i))) << count << " names";
    }
    EXPECT_FALSE(names.contains("SENDER " + std::to_string(count))) << count << " names";
    EXPECT_FALSE(names.lists_sender("Sender " + std::to_string(count + 10))) << count << " names";
    EXPECT_FALSE(names.contains("SENDER 0 ")) << count << " names";
  }
}

// A display sender is looked up by its match sender, folded without a text:
// the same verdicts as contains, for senders shorter and longer than the
// names and for names too long to fold on the stack.
TEST(SenderNames, DisplaySendersLookedUpByTheirMatchSender) {
  const std::string long_name(1000, 'X');
  const vf::SenderNames names({"JOHN SMITH", "", "J\x81RGEN", long_name});
  EXPECT_TRUE(names.lists_sender("John Smith"));
  EXPECT_TRUE(names.lists_sender("jOHN sMITH"));
  EXPECT_TRUE(names.lists_sender(""));
  EXPECT_TRUE(names.lists_sender("j\x81rgen"));
  EXPECT_FALSE(names.lists_sender("j\xA1rgen"));  // only a to z fold
  EXPECT_FALSE(names.lists_sender("John Smith "));
  EXPECT_TRUE(names.lists_sender(std::string(1000, 'x')));
  EXPECT_FALSE(names.lists_sender(std::string(999, 'x')));
  EXPECT_FALSE(names.lists_sender(std::string(1001, 'x')));
  EXPECT_FALSE(vf::SenderNames({"SYSOP"}).lists_sender("John Smith"));
  EXPECT_FALSE(vf::SenderNames({}).lists_sender(""));
}

// Under a charset: names held in each page, UTF-8 senders folded, senders
// too long to fold on the stack, and the bytes rule beside them.
TEST(SenderNames, UnderACharsetEveryLetterOfItFoldsAndLongSendersToo) {
  std::string long_cyrillic;
  for (int i = 0; i < 200; ++i) long_cyrillic += "Ж";  // 400 bytes
  std::string long_cp866(200, '\x86');  // Ж in CP866
  const vf::SenderNames names({"ИВАН", "JÜRGEN", long_cyrillic, "\xD0"}, true);
  using vf::Charset;
  EXPECT_TRUE(names.lists_sender("\xA8\xA2\xA0\xAD", Charset::Cp866));  // иван
  EXPECT_TRUE(names.lists_sender("\xC9\xD7\xC1\xCE", Charset::Koi8R));  // иван
  EXPECT_TRUE(names.lists_sender("иВаН", Charset::Utf8));
  EXPECT_TRUE(names.lists_sender("j\xFCrgen", Charset::Latin1));
  EXPECT_TRUE(names.lists_sender("J\x81RGEN", Charset::Cp437));
  EXPECT_FALSE(names.lists_sender("J\x81RGEN", Charset::Cp866));   // JÜRGEN is not held in CP866
  EXPECT_FALSE(names.lists_sender("ИВАН", Charset::Cp866));         // UTF-8 bytes read as CP866
  EXPECT_TRUE(names.lists_sender(long_cp866, Charset::Cp866));
  EXPECT_TRUE(names.lists_sender(long_cyrillic, Charset::Utf8));
  long_cyrillic.pop_back();  // cut in the middle of its last character
  EXPECT_FALSE(names.lists_sender(long_cyrillic, Charset::Utf8));
  EXPECT_FALSE(
      names.lists_sender("\xD0", Charset::Utf8));  // a name that is no UTF-8 is held nowhere
  // Without a charset the bytes rule: a to z alone fold.
  EXPECT_TRUE(names.lists_sender("ИВАН", std::nullopt));
  EXPECT_FALSE(names.lists_sender("иван", std::nullopt));
  // A list made without charsets compares bytes whatever the area's charset.
  EXPECT_FALSE(vf::SenderNames({"ИВАН"}).lists_sender("иван", Charset::Utf8));
}

TEST(SenderNames, AMessageIsReadInItsKludgesCharsetOnlyUnderOne) {
  using vf::Charset;
  EXPECT_EQ(vf::message_charset(std::nullopt, "CHRS: UTF-8 4"), std::nullopt);
  EXPECT_EQ(vf::message_charset(Charset::Cp866, "CHRS: UTF-8 4"), Charset::Utf8);
  EXPECT_EQ(vf::message_charset(Charset::Cp866, "CHRS: IBMPC 2"), Charset::Cp866);
  EXPECT_EQ(vf::message_charset(Charset::Cp437, ""), Charset::Cp437);
  vf::MessageCharsets charsets(Charset::Cp866);
  EXPECT_EQ(charsets.of("CHRS: KOI8-R 2"), Charset::Koi8R);
  EXPECT_EQ(charsets.of("CHRS: KOI8-R 2"), Charset::Koi8R);
  EXPECT_EQ(charsets.of("CHRS: LATIN-1 2"), Charset::Latin1);
  EXPECT_EQ(charsets.of(""), Charset::Cp866);
  EXPECT_EQ(vf::MessageCharsets(std::nullopt).of("CHRS: UTF-8 4"), std::nullopt);
}

}  // namespace
