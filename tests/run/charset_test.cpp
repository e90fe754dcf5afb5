// CHARSET: lines through the built program: senders in a code page or in
// UTF-8 compared with UTF-8 names without case, letter for letter of the
// page; the refusals; and a file without CHARSET: exactly as before.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/encoded.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::encoded;
using vftest::grand_total;
using vftest::TempDir;

struct Sender {
  std::string utf8;
  bool listed;
};

// One area of one message per sender ("<i>.MSG", from 1), its senders
// written in `iconv_name`.
void put_area(const std::string& dir, const std::vector<Sender>& senders, const char* iconv_name) {
  vftest::make_dir(dir);
  for (size_t i = 0; i < senders.size(); ++i)
    vftest::put_message(dir, std::to_string(i + 1) + ".MSG", encoded(senders[i].utf8, iconv_name));
}

// The lines of the area's deletions in scan order, and the files left.
struct Expected {
  std::string lines;
  std::vector<std::string> left;
  int deleted = 0;
};

Expected expected_of(const std::string& dir, const std::vector<Sender>& senders,
                     const char* iconv_name) {
  Expected e;
  for (const std::string& name : vftest::directory_order(dir)) {
    const size_t i = std::stoul(name) - 1;
    if (senders[i].listed) {
      e.lines += deletion(static_cast<int>(i + 1), encoded(senders[i].utf8, iconv_name));
      ++e.deleted;
    } else {
      e.left.push_back(name);
    }
  }
  std::sort(e.left.begin(), e.left.end());
  return e;
}

struct PageCase {
  const char* charset;     // as the CHARSET: line names it
  const char* iconv_name;  // as iconv names it
  const char* name;        // the NAME: entry, UTF-8
  std::vector<Sender> senders;
};

const std::vector<Sender> kIvan = {
    {"Иван Петров", true},
    {"ИВАН ПЕТРОВ", true},
    {"иван петров", true},
    {"иВАН пЕТРОВ", true},
    {"Ivan Petrov", false},  // Latin letters that look alike
    {"Ivаn Petrov", false},  // one Cyrillic а among them
    {"Иван Петрова", false},
    {"Петров Иван", false},
};

const PageCase kPages[] = {
    {"CP866", "CP866", "Иван Петров", kIvan},
    {"+7_fido", "CP866", "иван петров", kIvan},
    {"KOI8-R", "KOI8-R", "Иван Петров", kIvan},
    {"cp1251", "CP1251", "ИВАН петров", kIvan},
    {"CP1251",
     "CP1251",
     "Ёлкин Ђорђе",
     {{"ЁЛКИН ЂОРЂЕ", true}, {"ёлкин ђорђе", true}, {"Елкин Ђорђе", false}}},
    {"LATIN-1",
     "ISO-8859-1",
     "Jürgen Müller",
     {{"JÜRGEN MÜLLER", true},
      {"jürgen müller", true},
      {"Jurgen Muller", false},
      {"JUERGEN MUELLER", false}}},
    {"ISO-8859-1", "ISO-8859-1", "Þórður", {{"ÞÓRÐUR", true}, {"þórður", true}}},
    {"CP437",
     "CP437",
     "Jürgen Müller",
     {{"JÜRGEN MÜLLER", true}, {"jÜrgen mÜller", true}, {"Jürgen Muller", false}}},
    {"CP850",
     "CP850",
     "Ángel Ñúñez",
     {{"ÁNGEL ÑÚÑEZ", true}, {"ángel ñúñez", true}, {"Angel Nunez", false}}},
    {"CP852",
     "CP852",
     "Łukasz Żółć",
     {{"ŁUKASZ ŻÓŁĆ", true}, {"łukasz żółć", true}, {"Lukasz Zolc", false}}},
    {"UTF-8", "UTF-8", "Иван Петров", kIvan},
};

TEST(CharsetRun, EachCodePageComparesItsLettersWithoutCase) {
  for (const PageCase& c : kPages) {
    SCOPED_TRACE(c.charset);
    const TempDir dir;
    put_area(dir / "area", c.senders, c.iconv_name);
    const Expected e = expected_of(dir / "area", c.senders, c.iconv_name);
    vftest::write_file(dir / "VORNAFEL.CFG", std::string("CHARSET:") + c.charset +
                                                 "\r\nPATH:AREA\r\nNAME:" + c.name + "\r\n");
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.out, area_heading("AREA\\") + e.lines + area_end() +
                         area_total(e.deleted, "AREA\\") + grand_total(e.deleted));
    EXPECT_EQ(vftest::list_dir(dir / "area"), e.left);
  }
}

// Without a CHARSET: line the same file compares bytes, as it always did:
// the UTF-8 name matches none of the CP866 senders, and the report is the
// one of a run that deletes nothing.
TEST(CharsetRun, WithoutCharsetTheSameFileComparesBytes) {
  const TempDir dir;
  put_area(dir / "area", kIvan, "CP866");
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:AREA\r\nNAME:Иван Петров\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, area_heading("AREA\\") + area_end() + area_total(0, "AREA\\") + grand_total(0));
  EXPECT_EQ(vftest::list_dir(dir / "area").size(), kIvan.size());
}

// A CP437 area after a CP866 one, and an area before the first CHARSET:
// that keeps the bytes rule (where the UTF-8 name is the sender's bytes).
TEST(CharsetRun, EachCharsetAppliesToTheAreasAfterItsLine) {
  const TempDir dir;
  const std::vector<Sender> german = {{"Jürgen Müller", true}, {"JÜRGEN MÜLLER", true}};
  const std::vector<Sender> raw = {{"Jürgen Müller", true}, {"JÜRGEN MÜLLER", false}};
  put_area(dir / "before", raw, "UTF-8");
  put_area(dir / "russian", kIvan, "CP866");
  put_area(dir / "german", german, "CP437");
  put_area(dir / "german2", german, "CP437");
  vftest::write_file(
      dir / "VORNAFEL.CFG",
      "PATH:BEFORE\r\nCHARSET:CP866\r\nPATH:RUSSIAN\r\nCHARSET:CP437\r\n"
      "PATH:GERMAN,JAM:NOBASE,PATH:GERMAN2\r\nNAME:Иван Петров\r\nNAME:Jürgen Müller\r\n");
  const Expected b = expected_of(dir / "before", raw, "UTF-8");
  const Expected r1 = expected_of(dir / "russian", kIvan, "CP866");
  const Expected g1 = expected_of(dir / "german", german, "CP437");
  const Expected g2 = expected_of(dir / "german2", german, "CP437");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 3);  // the JAM base that is not there
  EXPECT_EQ(r.out, area_heading("BEFORE\\") + b.lines + area_end() + area_total(1, "BEFORE\\") +
                       area_heading("RUSSIAN\\") + r1.lines + area_end() +
                       area_total(4, "RUSSIAN\\") + area_heading("GERMAN\\") + g1.lines +
                       area_end() + area_total(2, "GERMAN\\") + area_heading("NOBASE") +
                       vftest::no_files() + area_total(0, "NOBASE") + area_heading("GERMAN2\\") +
                       g2.lines + area_end() + area_total(2, "GERMAN2\\") + grand_total(9));
}

// A name the page cannot hold matches none of that page's senders, though
// their bytes may be the name's own, and still matches a UTF-8 sender.
TEST(CharsetRun, ANameAPageCannotHoldMatchesOnlyUtf8Senders) {
  const TempDir dir;
  // "Jürgen" as UTF-8 bytes read as CP866: "J" then two Cyrillic letters
  const std::vector<Sender> russian = {{"Jürgen", false}, {"JüRGEN", false}};
  put_area(dir / "russian", russian, "UTF-8");
  put_area(dir / "utf", {{"JÜRGEN", true}, {"J\xC3", false}}, nullptr);  // cut in a character
  vftest::write_file(
      dir / "VORNAFEL.CFG",
      "CHARSET:CP866\r\nPATH:RUSSIAN\r\nCHARSET:UTF-8\r\nPATH:UTF\r\nNAME:Jürgen\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, area_heading("RUSSIAN\\") + area_end() + area_total(0, "RUSSIAN\\") +
                       area_heading("UTF\\") + deletion(1, "JÜRGEN") + area_end() +
                       area_total(1, "UTF\\") + grand_total(1));
  EXPECT_EQ(vftest::list_dir(dir / "russian").size(), 2u);
  EXPECT_EQ(vftest::list_dir(dir / "utf"), std::vector<std::string>{"2.MSG"});
}

struct Refusal {
  const char* config;
  int line;            // of the entry the line on standard error names
  std::string reason;  // after "line N: "
};

const std::string kUnknown =
    "' names no charset this program knows (CP437, CP850, CP852, CP866 (+7_FIDO), CP1251, "
    "KOI8-R, LATIN-1 (ISO-8859-1) or UTF-8)";
const std::string kNotUtf8 =
    "' is not UTF-8 text, as every name must be in a file with CHARSET: lines";

TEST(CharsetRun, AnUnknownCharsetOrANameThatIsNotUtf8RefusesTheFile) {
  const Refusal refusals[] = {
      {"CHARSET:CP999\r\nPATH:AREA\r\nNAME:X\r\n", 1, "'CHARSET:CP999" + kUnknown},
      {"PATH:AREA\r\ncharset:ibmpc\r\nNAME:X\r\n", 2, "'charset:ibmpc" + kUnknown},
      {"CHARSET:\r\nNAME:X\r\n", 1, "'CHARSET:" + kUnknown},
      // every name is checked once the file is read, the first bad one named,
      // its bytes that are no UTF-8 as \xHH
      {"NAME:Ok\r\nNAME:J\xFCRGEN\r\nNAME:\xD0\r\nCHARSET:CP437\r\nPATH:AREA\r\n", 2,
       "'NAME:J\\xFCRGEN" + kNotUtf8},
      {"CHARSET:UTF-8\r\nNAME:\x1BИван\xC0\r\n", 2, "'NAME:\\x1BИван\\xC0" + kNotUtf8},
      // the file's own refusals come first
      {"CHARSET:CP866\r\nNAME:\xFF\r\nNOTHING\r\n", 3,
       "'NOTHING' is not PATH:, JAM:, SQUISH:, NAME: or CHARSET:"},
  };
  for (const Refusal& refusal : refusals) {
    SCOPED_TRACE(refusal.config);
    const TempDir dir;
    put_area(dir / "area", {{"X", false}}, "UTF-8");
    vftest::write_file(dir / "VORNAFEL.CFG", refusal.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, vftest::configuration_error());
    EXPECT_EQ(r.err, "vornafel: VORNAFEL.CFG (in " + dir.path() + ") line " +
                         std::to_string(refusal.line) + ": " + refusal.reason + "\n");
    EXPECT_EQ(vftest::list_dir(dir / "area").size(), 1u);
  }
}

// Without CHARSET: a name need not be UTF-8: bytes as they always were.
TEST(CharsetRun, WithoutCharsetANameOfAnyBytesIsTaken) {
  const TempDir dir;
  put_area(dir / "area", {{"J\x81RGEN", true}}, nullptr);
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:AREA\r\nNAME:j\x81rgen\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, area_heading("AREA\\") + deletion(1, "J\x81RGEN") + area_end() +
                       area_total(1, "AREA\\") + grand_total(1));
}

// The log's fields after its time stamp, line by line.
std::vector<std::string> log_events(const std::string& log) {
  std::vector<std::string> events;
  for (size_t from = 0, to; (to = log.find('\n', from)) != std::string::npos; from = to + 1) {
    const std::string line = log.substr(from, to - from);
    events.push_back(line.substr(line.find('\t') + 1));
  }
  return events;
}

// --log writes a sender under a charset as the characters of its charset:
// Cyrillic of CP866 and CP1251 as Cyrillic, control characters (C0, C1) as
// \xHH; senders of the bytes rule as before. (A byte a charset leaves
// undefined matches no name, so no deleted sender holds one.)
TEST(CharsetRun, TheLogWritesSendersDecodedByTheirCharset) {
  const TempDir dir;
  const std::string cp866 = encoded("Иван Петров", "CP866");
  put_area(dir / "russian", {{"Иван Петров", true}}, "CP866");
  vftest::make_dir(dir / "cyr");
  vftest::put_message(dir / "cyr", "1.MSG", "\xC8\xE2\xE0\xED\tX");  // CP1251: Иван, a tab
  vftest::make_dir(dir / "latin");
  vftest::put_message(dir / "latin", "1.MSG", "J\xFCrgen\x85");  // Latin-1: ü, then a C1 control
  vftest::make_dir(dir / "utf");
  vftest::put_message(dir / "utf", "1.MSG", "J\xC3\xBCrgen\xC2\x85");
  vftest::make_dir(dir / "bytes");
  vftest::put_message(dir / "bytes", "1.MSG", "J\x81rgen");
  vftest::write_file(
      dir / "VORNAFEL.CFG",
      "PATH:BYTES\r\nCHARSET:CP866\r\nPATH:RUSSIAN\r\nCHARSET:CP1251\r\nPATH:CYR\r\n"
      "CHARSET:LATIN-1\r\nPATH:LATIN\r\nCHARSET:UTF-8\r\nPATH:UTF\r\n"
      "NAME:Иван Петров\r\nNAME:Иван\tX\r\nNAME:Jürgen\u0085\r\nNAME:J\u00fcrgen\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--log", "run.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::vector<std::string> events = log_events(vftest::read_file(dir / "run.log"));
  ASSERT_EQ(events.size(), 6u) << r.err << vftest::read_file(dir / "run.log");
  EXPECT_EQ(events[1], "delete\tRUSSIAN\\\t1\tИван Петров");
  EXPECT_EQ(events[2], "delete\tCYR\\\t1\tИван\\x09X");
  EXPECT_EQ(events[3], "delete\tLATIN\\\t1\tJürgen\\x85");
  EXPECT_EQ(events[4], "delete\tUTF\\\t1\tJürgen\\xC2\\x85");
  EXPECT_EQ(events[5], "end\t4\t0");
  // the report keeps the bytes as they are in the messages
  EXPECT_NE(r.out.find("from: " + cp866 + "\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("from: \xC8\xE2\xE0\xED\tX\r\n"), std::string::npos);

  // Without CHARSET: the log shows a sender's bytes as before: CP437 glyphs.
  const TempDir plain;
  vftest::make_dir(plain / "bytes");
  vftest::put_message(plain / "bytes", "1.MSG", "J\x81rgen");
  vftest::write_file(plain / "VORNAFEL.CFG", "PATH:BYTES\r\nNAME:J\x81RGEN\r\n");
  ASSERT_EQ(vftest::run_vornafel(plain.path(), {"--log", "run.log"}).status, 0);
  const std::vector<std::string> plain_events = log_events(vftest::read_file(plain / "run.log"));
  ASSERT_EQ(plain_events.size(), 3u);
  EXPECT_EQ(plain_events[1], "delete\tBYTES\\\t1\tJürgen");
}

// --check lists each CHARSET: line and each name as read, the name as its
// characters, and tells of a name a code page of the file cannot hold.
TEST(CharsetRun, CheckListsCharsetsAndNamesAndWhatAPageCannotHold) {
  const TempDir dir;
  vftest::make_dir(dir / "area");
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "CHARSET:cp866\r\nPATH:AREA\r\nCHARSET:KOI8-R\r\nCHARSET:utf-8\r\n"
                     "NAME:Jürgen Müller\r\nNAME:Иван\tПетров\r\nNAME:Ελένη\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--check"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(
      r.out,
      "line 1\tCHARSET:\tCP866\n"
      "line 2\tPATH:\tAREA\t" +
          dir.path() +
          "/area\tmessages 0\n"
          "line 3\tCHARSET:\tKOI8-R\n"
          "line 4\tCHARSET:\tUTF-8\n"
          "line 5\tNAME:\tJüRGEN MüLLER\tnot held in CP866, KOI8-R: matches no sender "
          "written there\n"
          "line 6\tNAME:\tИван\\x09Петров\n"
          "line 7\tNAME:\tΕλένη\tnot held in CP866, KOI8-R: matches no sender written there\n");
}

}  // namespace
