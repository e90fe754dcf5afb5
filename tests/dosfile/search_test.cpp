// The directory search routines against real directories.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <vector>

#include "dosfile/delete.h"
#include "dosfile/files.h"
#include "fixture.h"

namespace vftest {
namespace {

using vf::dos::Code;
using vf::FindFirst;
using vf::FindNext;
using vf::GetFoundName;
using vf::Text;

// Walks real directories with FindFirst and FindNext and checks the names, result codes,
// attributes, sizes and times they report. The found entry is kept between calls, and the GetFound
// accessors read whichever entry was found last, so a loop must fetch what it needs before it
// calls FindNext. A result of 0 means an entry is ready; other values end the loop. Directory
// order is not fixed, so lists of several names are sorted or put in a set before they are
// compared.
std::string found_name() {
  Text name(12, ' ');
  int16_t length = 99;
  GetFoundName(name, length);
  // GetFoundName can give a length of -1. Cast to size_t that would be huge and return the whole
  // blank buffer, so it is raised to 0 and gives an empty string.
  return name.substr(0, static_cast<size_t>(std::max<int16_t>(length, 0)));
}

// Every name an enumeration hands out, in the order it hands them out.
std::vector<std::string> enumerate(const std::string& pattern, int16_t mask = 0) {
  std::vector<std::string> names;
  int16_t result = 99;
  FindFirst(pattern, mask, result);
  while (result == 0) {
    names.push_back(found_name());
    FindNext(result);
  }
  return names;
}

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Listing the directory may itself hold a descriptor open, so only differences between two counts
// mean anything, not the count itself.
int open_descriptors() { return static_cast<int>(list_dir("/proc/self/fd").size()); }

class Search : public DosTest {};

TEST_F(Search, ResultCodesOfAnEnumeration) {
  make_file("1.MSG");
  make_file("2.MSG");
  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  EXPECT_EQ(result, 0);
  FindNext(result);
  EXPECT_EQ(result, 0);
  FindNext(result);
  EXPECT_EQ(result, Code::NoMoreFiles);
  // Asking again past the end must repeat the same answer, not start over or fail in another way.
  FindNext(result);
  EXPECT_EQ(result, Code::NoMoreFiles);

  make_dir(at("empty"));
  make_file("empty/1.TXT");
  // A wildcard that matches nothing in an existing directory is NoMoreFiles, while a plain name
  // that is absent is FileNotFound.
  FindFirst(at("empty/*.MSG"), 0, result);
  EXPECT_EQ(result, Code::NoMoreFiles);
  FindFirst(at("missing/*.MSG"), 0, result);
  EXPECT_EQ(result, Code::PathNotFound);
  FindFirst(at("1.MSG/*.MSG"), 0, result);  // a file where a directory should be
  EXPECT_EQ(result, Code::PathNotFound);
  FindFirst(at("3.MSG"), 0, result);  // one name, not there
  EXPECT_EQ(result, Code::FileNotFound);
}

TEST_F(Search, EmptyPatternLeavesTheEnumerationGoing) {
  make_file("1.MSG");
  make_file("2.MSG");
  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  ASSERT_EQ(result, 0);
  const std::string first = found_name();
  // The empty pattern must be refused before the running search is touched, so both the found name
  // and the position survive it.
  FindFirst("", 0, result);
  EXPECT_EQ(result, Code::EmptyPattern);
  EXPECT_EQ(found_name(), first);
  FindNext(result);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(sorted({first, found_name()}), (std::vector<std::string>{"1.MSG", "2.MSG"}));
}

TEST_F(Search, MaskDecidesWhichEntryKindsAreFound) {
  make_file("1.MSG");
  make_file("R.MSG");
  make_read_only("R.MSG");
  make_dir(at("X.MSG"));
  // The symbolic link and the FIFO stand for entries that are neither plain files nor directories;
  // they are found only when the mask has the system bit.
  ASSERT_EQ(symlink(at("1.MSG").c_str(), at("L.MSG").c_str()), 0);
  ASSERT_EQ(mkfifo(at("F.MSG").c_str(), 0644), 0);

  EXPECT_EQ(sorted(enumerate(at("*.MSG"), 0)), (std::vector<std::string>{"1.MSG", "R.MSG"}));
  // Mask bits add kinds to the plain files and do not select one kind alone, so 1.MSG and R.MSG
  // appear under each mask.
  EXPECT_EQ(sorted(enumerate(at("*.MSG"), vf::dos::kAttrDirectory)),
            (std::vector<std::string>{"1.MSG", "R.MSG", "X.MSG"}));
  EXPECT_EQ(sorted(enumerate(at("*.MSG"), vf::dos::kAttrSystem)),
            (std::vector<std::string>{"1.MSG", "F.MSG", "L.MSG", "R.MSG"}));
  // Read-only and archive bits never exclude anything.
  EXPECT_EQ(sorted(enumerate(at("*.MSG"), vf::dos::kAttrReadOnly | vf::dos::kAttrArchive)),
            (std::vector<std::string>{"1.MSG", "R.MSG"}));
}

TEST_F(Search, HostNamesArePresentedAsDosNames) {
  // Names that do not fit the DOS form are left out: ten letters before the dot, a space, two
  // dots, or a leading dot. The others are listed in upper case, so Ab.Msg appears as AB.MSG.
  for (const char* name : {"17.msg", "Ab.Msg", "UP.MSG", "longername.msg", "a b.msg", "x.y.msg",
                           "1.msg", "1.MSG", "2.msg", "2.Msg", "note.txt", ".hidden.msg"})
    make_file(name);
  // 1.msg is a case twin of 1.MSG, and 2.msg and 2.Msg fold to one name with
  // no exact entry: a listed name always opens the entry that was listed.
  EXPECT_EQ(sorted(enumerate(at("*.MSG"))),
            (std::vector<std::string>{"1.MSG", "17.MSG", "AB.MSG", "UP.MSG"}));
  EXPECT_EQ(sorted(enumerate(at("*.TXT"))), (std::vector<std::string>{"NOTE.TXT"}));
}

TEST_F(Search, GetFoundNameWritesIntoTheCallersText) {
  Text name(12, ' ');
  int16_t length = 99;
  GetFoundName(name, length);  // nothing searched yet: the area is zero
  EXPECT_EQ(length, 0);

  make_file("12345678.MSG");
  int16_t result = 99;
  FindFirst(at("12345678.MSG"), 0, result);
  ASSERT_EQ(result, 0);
  GetFoundName(name, length);
  EXPECT_EQ(length, 12);
  EXPECT_EQ(name, "12345678.MSG");

  make_file("1.MSG");
  FindFirst(at("1.MSG"), 0, result);
  ASSERT_EQ(result, 0);
  GetFoundName(name, length);
  EXPECT_EQ(length, 5);
  // Only the first five characters are written, so a caller must cut the text at the returned
  // length, as found_name does.
  EXPECT_EQ(name, "1.MSG678.MSG");  // the tail of the longer name stays
  Text spaces(12, ' ');
  GetFoundName(spaces, length);
  EXPECT_EQ(spaces, "1.MSG       ");

  // The buffer is judged by its own size, not by the name: "1.MSG" would fit in 11 characters, but
  // anything shorter than 12 is refused.
  Text short_text(11, '#');
  length = 99;
  GetFoundName(short_text, length);
  EXPECT_EQ(length, -1);
  EXPECT_EQ(short_text, std::string(11, '#'));
}

TEST_F(Search, CallersTransferAreaIsCurrentAgainAndUntouched) {
  make_file("1.MSG");
  uint8_t own[vf::dos::kTransferAreaSize];
  // The fill byte makes a stray write visible at the end of the test.
  std::memset(own, 0xA5, sizeof own);
  vf::dos::set_transfer_area(own);
  int16_t result = 99;
  // The three patterns leave FindFirst by different ways: a match, an empty pattern and a missing
  // directory. Each must put the caller's area back.
  for (const std::string& pattern : {at("*.MSG"), std::string(), at("none/*.MSG")}) {
    FindFirst(pattern, 0, result);
    EXPECT_EQ(vf::dos::get_transfer_area(), own);
  }
  FindNext(result);
  EXPECT_EQ(vf::dos::get_transfer_area(), own);
  EXPECT_TRUE(std::all_of(own, own + sizeof own, [](uint8_t b) { return b == 0xA5; }));
}

TEST_F(Search, EnumerationIsASnapshotUndisturbedByOtherSearches) {
  for (int i = 1; i <= 20; ++i) make_file(std::to_string(i) + ".MSG");
  std::vector<std::string> seen;
  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  while (result == 0) {
    seen.push_back(found_name());
    // The disturbance comes at the third file, so the outer search has both visited and unvisited
    // entries.
    if (seen.size() == 3) {
      make_file("100.MSG");  // created during the enumeration: not visited
      // A whole enumeration in another transfer area, as the delete service makes.
      uint8_t other[vf::dos::kTransferAreaSize] = {};
      uint8_t* caller = vf::dos::get_transfer_area();
      vf::dos::set_transfer_area(other);
      Code n = vf::dos::find_first(at("*.MSG").c_str(), 0);
      while (n == Code::Ok) n = vf::dos::find_next();
      // The area must be put back before `other` goes out of scope, or the DOS layer would keep a
      // pointer to a dead local array.
      vf::dos::set_transfer_area(caller);
    }
    FindNext(result);
  }
  // A count of 20 rather than 21 shows that 100.MSG was not visited, and the set of the same size
  // shows that no name came twice.
  EXPECT_EQ(seen.size(), 20u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 20u);
}

TEST_F(Search, DeletingEachFileJustFoundVisitsEveryFileOnce) {
  // Even numbers get a lower-case extension, so 2.msg is found as 2.MSG and the deletion has to
  // reach it by that name.
  for (int i = 1; i <= 50; ++i) make_file(std::to_string(i) + (i % 2 ? ".MSG" : ".msg"));
  std::vector<std::string> seen;
  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  while (result == 0) {
    seen.push_back(found_name());
    vf::delete_file(at(seen.back()), {});
    FindNext(result);
  }
  EXPECT_EQ(seen.size(), 50u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 50u);
  EXPECT_TRUE(list_dir(dir.path()).empty());
}

TEST_F(Search, PatternsUpTo4095BytesAreSearchedWholeLongerRefused) {
  make_file("7.MSG");
  const std::string head = dir.path() + "/";
  const std::string tail = "*.MSG";
  std::string padding;
  while (head.size() + padding.size() + tail.size() + 2 <= 4095) padding += "./";
  // The loop adds two bytes at a time and can stop at 4094, so a lone slash supplies the last
  // byte.
  if (head.size() + padding.size() + tail.size() < 4095) padding += "/";
  const std::string pattern = head + padding + tail;
  ASSERT_EQ(pattern.size(), 4095u);
  EXPECT_EQ(enumerate(pattern), (std::vector<std::string>{"7.MSG"}));

  int16_t result = 99;
  FindFirst("/" + pattern, 0, result);
  EXPECT_EQ(result, Code::PathNotFound);
  // A NUL ends the pattern; what follows it plays no part.
  EXPECT_EQ(enumerate(at("*.MSG") + std::string("\0garbage", 8)),
            (std::vector<std::string>{"7.MSG"}));
}

TEST_F(Search, DosPathsResolveWithoutRegardToCase) {
  make_dir(at("Mail"));
  make_dir(at("Mail/net"));
  make_file("Mail/net/5.msg");
  EXPECT_EQ(enumerate(dos_at("MAIL\\NET\\*.MSG")), (std::vector<std::string>{"5.MSG"}));
  EXPECT_EQ(enumerate(dos_at("mail/NET\\*.msg")), (std::vector<std::string>{"5.MSG"}));

  // Two directories equal under folding and none exact: not found.
  make_dir(at("Twin"));
  // With both Twin and twin present, TWIN matches neither exactly and has no single answer, while
  // the exact spelling Twin still picks its own directory.
  make_dir(at("twin"));
  make_file("Twin/1.MSG");
  int16_t result = 99;
  FindFirst(dos_at("TWIN\\*.MSG"), 0, result);
  EXPECT_EQ(result, Code::PathNotFound);
  EXPECT_EQ(enumerate(dos_at("Twin\\*.MSG")), (std::vector<std::string>{"1.MSG"}));

  // "X:" without a separator is the current directory.
  char old_cwd[4096];
  // The current directory belongs to the whole process, so it is saved here and restored below.
  // The checks in between use EXPECT, so a mismatch there does not skip the restoring step.
  ASSERT_NE(getcwd(old_cwd, sizeof old_cwd), nullptr);
  ASSERT_EQ(chdir(at("Mail").c_str()), 0);
  EXPECT_EQ(enumerate("C:NET\\*.MSG"), (std::vector<std::string>{"5.MSG"}));
  EXPECT_EQ(enumerate("net/*.MSG"), (std::vector<std::string>{"5.MSG"}));
  ASSERT_EQ(chdir(old_cwd), 0);
}

TEST_F(Search, AccessorsReportTheFoundEntry) {
  // The expected 13:45 is the UTC time, so the zone is fixed to keep the machine's own zone from
  // shifting the result.
  setenv("TZ", "UTC", 1);
  tzset();
  make_file("A.MSG", std::string(300, 'x'));
  make_read_only("A.MSG");
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1709214359, 0}};  // 2024-02-29 13:45:59
  ASSERT_EQ(utimensat(AT_FDCWD, at("A.MSG").c_str(), times, 0), 0);

  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  ASSERT_EQ(result, 0);
  int16_t attribute = 0, low = 0, high = 0, h = 0, m = 0, s = 0, month = 0, day = 0, year = 0;
  int32_t size = 0;
  vf::GetFoundAttribute(attribute);
  vf::GetFoundSize(low, high);
  vf::GetFoundSizeLong(size);
  vf::GetFoundTime(h, m, s);
  vf::GetFoundDate(month, day, year);
  EXPECT_EQ(attribute, vf::dos::kAttrReadOnly);
  // The size comes as two 16-bit words, low and high: 300 is 0 * 65536 + 300.
  EXPECT_EQ(low, 300);
  EXPECT_EQ(high, 0);
  EXPECT_EQ(size, 300);
  EXPECT_EQ(h, 13);
  EXPECT_EQ(m, 45);
  // DOS keeps seconds in steps of two, so 59 is stored as 29 and read back as 58.
  EXPECT_EQ(s, 58);
  EXPECT_EQ(month, 2);
  EXPECT_EQ(day, 29);
  EXPECT_EQ(year, 2024);

  // Sizes past 32 bits are clamped to 4294967295.
  make_file("BIG.DAT", "");
  // truncate sets the length to 5 GiB without writing that much data.
  ASSERT_EQ(truncate(at("BIG.DAT").c_str(), 5LL << 30), 0);
  FindFirst(at("BIG.DAT"), 0, result);
  ASSERT_EQ(result, 0);
  vf::GetFoundSize(low, high);
  vf::GetFoundSizeLong(size);
  // The clamped size is 0xFFFFFFFF. Each half is 0xFFFF, which reads as -1 in a signed 16-bit
  // integer, and the whole reads as -1 in a signed 32-bit one.
  EXPECT_EQ(low, -1);
  EXPECT_EQ(high, -1);
  EXPECT_EQ(size, -1);
  vf::GetFoundAttribute(attribute);
  EXPECT_EQ(attribute, 0);
}

TEST_F(Search, SnapshotsAreReleasedByANewSearchAndAtTheEnd) {
  for (int i = 1; i <= 3; ++i) make_file(std::to_string(i) + ".MSG");
  const int before = open_descriptors();
  int16_t result = 99;
  FindFirst(at("*.MSG"), 0, result);
  const int during = open_descriptors();
  // None of these searches is run to its end, so each new one must release what the last one held
  // or the descriptor count would grow.
  for (int i = 0; i < 10; ++i) FindFirst(at("*.MSG"), 0, result);
  EXPECT_EQ(open_descriptors(), during);
  vf::dos::close_all();
  EXPECT_EQ(open_descriptors(), before);
  FindNext(result);  // nothing to go on from after the end
  EXPECT_EQ(result, Code::NoMoreFiles);
}

}  // namespace
}  // namespace vftest
