// A JAM base tossed by crashmail whose messages name their charsets in CHRS
// kludges, purged by the built program under a CHARSET: line: each sender
// read in its own charset, or the area's where the kludge names none this
// program knows; without CHARSET: no kludge is read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers.h"
#include "support/encoded.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::encoded;
using vftest::grand_total;
using vftest::line;

struct Tossed {
  std::string sender;  // as its bytes are tossed
  std::string kludge;  // its CHRS kludge line, "" for none
  bool listed;         // under CHARSET:CP866 and NAME:Иван Петров
};

std::vector<Tossed> messages() {
  const std::string cp866 = encoded("ИВАН петров", "CP866");
  return {
      {encoded("Иван Петров", "CP866"), "CHRS: CP866 2", true},
      {encoded("ИВАН ПЕТРОВ", "KOI8-R"), "CHRS: KOI8-R 2", true},
      {"иван петров", "chrs: utf-8 4", true},
      {cp866, "", true},               // no kludge: the area's charset
      {cp866, "CHRS: IBMPC 2", true},  // a name this program does not know: the area's
      {cp866, "CHRS: KOI8-R 2", false},  // read as KOI8-R it is another name
      {encoded("Ivan Petrov", "CP866"), "CHRS: CP866 2", false},
      {"Ив\xD0", "CHRS: UTF-8 4", false},  // cut in the middle of a character
      {encoded("Иван Петров", "KOI8-R"), "CHRS: +7_FIDO 2", false},
  };
}

std::string toss_base(const vftest::TempDir& dir, const std::vector<Tossed>& tossed) {
  std::vector<std::string> senders, kludges;
  for (const Tossed& t : tossed) {
    senders.push_back(t.sender);
    kludges.push_back(t.kludge);
  }
  return vftest::peers::toss(dir, "base", senders, kludges);
}

TEST(JamCharset, EachMessageIsReadInTheCharsetItsKludgeNames) {
  const vftest::TempDir dir;
  const std::vector<Tossed> tossed = messages();
  toss_base(dir, tossed);
  ASSERT_FALSE(testing::Test::HasFailure());
  vftest::write_file(dir / "VORNAFEL.CFG", "CHARSET:CP866\r\nJAM:BASE\r\nNAME:Иван Петров\r\n");

  std::string lines;
  int deleted = 0;
  for (size_t i = 0; i < tossed.size(); ++i) {
    if (!tossed[i].listed) continue;
    lines += deletion(static_cast<int>(i + 1), tossed[i].sender);
    ++deleted;
  }
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, area_heading("BASE") + lines + line("") + area_total(deleted, "BASE") +
                       grand_total(deleted));

  // What is left is no listed sender's.
  const vftest::RunResult again = vftest::run_vornafel(dir.path());
  EXPECT_EQ(again.out, area_heading("BASE") + line("") + area_total(0, "BASE") + grand_total(0));
}

TEST(JamCharset, WithoutCharsetNoKludgeIsRead) {
  const vftest::TempDir dir;
  toss_base(dir, messages());
  ASSERT_FALSE(testing::Test::HasFailure());
  // The UTF-8 sender with its kludge is the one whose bytes are the name's
  // with a to z folded: the bytes rule finds it, and only it.
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BASE\r\nNAME:иван петров\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, area_heading("BASE") + deletion(3, "иван петров") + line("") +
                       area_total(1, "BASE") + grand_total(1));
}

}  // namespace
