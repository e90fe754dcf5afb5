// The purge as a sysop meets it: the built program run in a scratch directory,
// its report compared byte for byte, and every file left behind compared with
// what was there before.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "runtime/runerror.h"
#include "purge/area_files.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using namespace std::string_literals;
using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::directory_order;
using vftest::grand_total;
using vftest::no_files;
using vftest::put_message;
using vftest::tree;
using vftest::write_file;

// Runs the built program on a scratch directory and compares its report, its standard error and
// the files it leaves. A test writes the configuration, creates areas and messages, builds the
// expected report and then calls run_expecting_deleted, which takes its snapshot of the tree just
// before the run. Files must therefore be in place before that call. Reports follow directory
// order, so directory_order has to be read before the run as well, while the files to be deleted
// still exist.
class PurgeRun : public ::testing::Test {
 protected:
  // The text is passed on as given, so callers supply the CR LF that ends each entry.
  void config(const std::string& entries) { write_file(dir / "VORNAFEL.CFG", entries); }

  // Returns the full path, as put_message needs it; the sets of deleted files use paths relative
  // to the scratch directory, such as a/1.MSG.
  std::string area(const std::string& rel) {
    vftest::make_dir(dir / rel);
    return dir / rel;
  }

  // Runs the program; every file must be as before except `deleted`, which
  // must be gone; standard error must hold `err`.
  vftest::RunResult run_expecting_deleted(const std::set<std::string>& deleted,
                                          const std::string& run_dir = "",
                                          const std::string& err = "") {
    // Comparing the whole tree, not just the deleted paths, also catches a file that was removed,
    // added or changed by mistake.
    auto expected = tree(dir.path());
    for (const std::string& path : deleted) {
      // erase returns 0 for a path that was not created. The tree comparison alone would let such
      // a misspelt entry pass.
      EXPECT_EQ(expected.erase(path), 1u) << path << " was not there to begin with";
    }
    // A run may start in a subdirectory, yet the snapshot covers the whole scratch directory, so
    // files above the run's directory are checked too.
    vftest::RunResult result = vftest::run_vornafel(run_dir.empty() ? dir.path() : run_dir);
    EXPECT_EQ(tree(dir.path()), expected);
    // With the default empty text, a run must write nothing to standard error. Exit status and
    // report are left to the caller.
    EXPECT_EQ(result.err, err);
    return result;
  }

  // GoogleTest builds a new fixture for each test, so no test sees files left by another.
  vftest::TempDir dir;
};

TEST_F(PurgeRun, TheRoadOfOneMessage) {
  config("PATH:mail\\net\r\nNAME:John Smith\r\n");
  const std::string net = area("mail") + "/net";
  vftest::make_dir(net);
  put_message(net, "17.MSG", "John Smith");
  put_message(net, "18.MSG", "Jane Doe");

  const auto result = run_expecting_deleted({"mail/net/17.MSG"});
  // Spelt out in full rather than built with the expected_lines helpers, so this report does not
  // depend on them being right.
  EXPECT_EQ(result.out,
            "\r\nScanning MAIL\\NET\\ ...\r\n\r\n"
            "Killed message # 17    from: John Smith\r\n"
            "\r\n"
            "\r\nTotal of 1 messages deleted from MAIL\\NET\\\r\n\r\n"
            "\r\n 1 Messages Deleted\r\n");
  EXPECT_EQ(result.status, 0);
}

TEST_F(PurgeRun, AreasAreCountedApartAndTogether) {
  // One path ends in a backslash and the other does not, yet both headings end in exactly one.
  // Names match without regard to case, while the report shows the sender as the message has it:
  // troll, not Troll.
  config("PATH:one\r\nPATH:two\\\r\nNAME:John Smith\r\nNAME:Troll\r\n");
  const std::string one = area("one"), two = area("two");
  put_message(one, "1.MSG", "John Smith");
  put_message(one, "2.MSG", "Someone Else");
  put_message(one, "3.MSG", "troll");
  for (const char* name : {"4.MSG", "5.MSG", "6.MSG"}) put_message(two, name, "TROLL");

  const std::map<std::string, std::string> lines = {
      {"1.MSG", deletion(1, "John Smith")}, {"3.MSG", deletion(3, "troll")},
      {"4.MSG", deletion(4, "TROLL")},      {"5.MSG", deletion(5, "TROLL")},
      {"6.MSG", deletion(6, "TROLL")}};
  std::string expected = area_heading("ONE\\");
  // The host gives directory entries in no promised order, so the expected lines follow the order
  // found here. Messages that stay have no entry in the map and add nothing.
  for (const std::string& name : directory_order(one))
    if (lines.count(name)) expected += lines.at(name);
  expected += area_end() + area_total(2, "ONE\\") + area_heading("TWO\\");
  // Every file in this area is to be deleted, so at() can be used without a check; it would throw
  // on a file that has no line.
  for (const std::string& name : directory_order(two)) expected += lines.at(name);
  expected += area_end() + area_total(3, "TWO\\") + grand_total(5);

  const auto result =
      run_expecting_deleted({"one/1.MSG", "one/3.MSG", "two/4.MSG", "two/5.MSG", "two/6.MSG"});
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.status, 0);
}

TEST_F(PurgeRun, SenderFieldReadings) {
  // 26 + 10 = 36 letters fill the sender field exactly and leave no room for a NUL.
  const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ";
  config("PATH:a\r\nNAME:John Smith\r\nNAME:Joe Q. Public\r\nNAME:Sysop\r\nNAME:" + letters +
         "\r\n");
  const std::string a = area("a");
  put_message(a, "1.MSG", "John Smith");                         // NUL-padded
  put_message(a, "2.MSG", "John Smith" + std::string(26, ' '));  // space-padded
  put_message(a, "3.MSG", "   Joe Q. Public");                   // leading spaces
  put_message(a, "4.MSG", "Sysop  ");                            // spaces before the NUL: no match
  put_message(a, "5.MSG", std::string(36, '\0'));                // empty: no empty name listed
  put_message(a, "6.MSG", std::string(36, ' '));
  put_message(a, "7.MSG", letters);                              // 36 letters, no NUL
  put_message(a, "8.MSG", "John Smith\0\x7F\xD5\r\nOld name"s);  // bytes left after the NUL

  // Messages 4, 5 and 6 have no line because they are kept. Number 3 is reported without its
  // leading spaces.
  const std::map<std::string, std::string> lines = {
      {"1.MSG", deletion(1, "John Smith")}, {"2.MSG", deletion(2, "John Smith")},
      {"3.MSG", deletion(3, "Joe Q. Public")}, {"7.MSG", deletion(7, letters)},
      {"8.MSG", deletion(8, "John Smith")}};
  std::string expected = area_heading("A\\");
  for (const std::string& name : directory_order(a))
    if (lines.count(name)) expected += lines.at(name);
  expected += area_end() + area_total(5, "A\\") + grand_total(5);

  const auto result =
      run_expecting_deleted({"a/1.MSG", "a/2.MSG", "a/3.MSG", "a/7.MSG", "a/8.MSG"});
  EXPECT_EQ(result.out, expected);
}

TEST_F(PurgeRun, AnEmptyNameMatchesEmptySendersOnly) {
  // A NAME: entry with nothing after it is still an entry: it lists the empty sender.
  config("PATH:a\r\nNAME:\r\n");
  const std::string a = area("a");
  put_message(a, "1.MSG", std::string(36, '\0'));
  put_message(a, "2.MSG", std::string(36, ' '));
  put_message(a, "3.MSG", "\0Old sender"s);
  // Written raw, so the file ends before or within the sender field, unlike the messages made with
  // put_message.
  write_file(a + "/4.MSG", "");
  write_file(a + "/5.MSG", "  ");
  put_message(a, "6.MSG", "John Smith");
  write_file(a + "/7.MSG", "Bob");  // short file: the rest of the field reads as spaces

  const std::map<std::string, std::string> lines = {
      {"1.MSG", deletion(1, "")}, {"2.MSG", deletion(2, "")}, {"3.MSG", deletion(3, "")},
      {"4.MSG", deletion(4, "")}, {"5.MSG", deletion(5, "")}};
  std::string expected = area_heading("A\\");
  for (const std::string& name : directory_order(a))
    if (lines.count(name)) expected += lines.at(name);
  expected += area_end() + area_total(5, "A\\") + grand_total(5);

  const auto result =
      run_expecting_deleted({"a/1.MSG", "a/2.MSG", "a/3.MSG", "a/4.MSG", "a/5.MSG"});
  EXPECT_EQ(result.out, expected);
}

// The header buffer is blank before every read: what a short file does not
// supply is spaces, never the bytes of the file read before it.
TEST_F(PurgeRun, AShortFileIsNotJudgedOnTheFileReadBeforeIt) {
  config("PATH:a\r\nNAME:\r\n");
  const std::string a = area("a");
  // The files are created empty just to learn which one the scan meets first; the contents are
  // then assigned by that order.
  write_file(a + "/1.MSG", "");
  write_file(a + "/2.MSG", "");
  const std::vector<std::string> order = directory_order(a);
  ASSERT_EQ(order.size(), 2u);
  put_message(a, order[0], "Xavier");  // read first, kept
  // The single space replaces only the first byte of the field. If the buffer still held Xavier,
  // the field would read as a space and avier, which is not empty, and the message would be kept.
  write_file(a + "/" + order[1], " ");  // read second: an empty sender

  const auto result = run_expecting_deleted({"a/" + order[1]});
  // The names are 1.MSG and 2.MSG, so the first character gives the message number whichever comes
  // second.
  EXPECT_EQ(result.out, area_heading("A\\") + deletion(order[1][0] - '0', "") + area_end() +
                            area_total(1, "A\\") + grand_total(1));
}

TEST_F(PurgeRun, ASenderListedTwiceIsCountedOnce) {
  // Both entries fold to JOHN SMITH. The message must give one line and add 1 to the totals, not
  // 2.
  config("PATH:a\r\nNAME:John Smith\r\nNAME:JOHN SMITH\r\n");
  put_message(area("a"), "3.MSG", "John Smith");

  const auto result = run_expecting_deleted({"a/3.MSG"});
  EXPECT_EQ(result.out, area_heading("A\\") + deletion(3, "John Smith") + area_end() +
                            area_total(1, "A\\") + grand_total(1));
}

TEST_F(PurgeRun, FilesWithoutAMessageNumberAreNotMessages) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  // The sender is listed in all of them, so only the file name protects them. ABC and 0 read as 0,
  // -5 as -5 and &HFFFF as -1, none of them above zero; 1.TXT and 2 lack the .MSG extension.
  for (const char* name : {"ABC.MSG", "0.MSG", "-5.MSG", "&HFFFF.MSG", "1.TXT", "2"})
    put_message(a, name, "John Smith");

  const auto result = run_expecting_deleted({});
  EXPECT_EQ(result.out, area_heading("A\\") + area_end() + area_total(0, "A\\") + grand_total(0));
}

TEST_F(PurgeRun, MissingAndEmptyDirectoriesShowTheNoFilesNotice) {
  // A missing and an empty directory look alike in the report. Only the missing one adds a line to
  // standard error and changes the exit status.
  config("PATH:missing\r\nPATH:empty\r\nPATH:full\r\nNAME:John Smith\r\n");
  area("empty");
  put_message(area("full"), "9.MSG", "John Smith");

  const auto result = run_expecting_deleted(
      {"full/9.MSG"}, "", "vornafel: area MISSING\\: No such file or directory\n");
  EXPECT_EQ(result.status, 3);  // finished, but an area could not be searched
  EXPECT_EQ(result.out, area_heading("MISSING\\") + no_files() + area_total(0, "MISSING\\") +
                            area_heading("EMPTY\\") + no_files() + area_total(0, "EMPTY\\") +
                            area_heading("FULL\\") + deletion(9, "John Smith") + area_end() +
                            area_total(1, "FULL\\") + grand_total(1));
}

TEST_F(PurgeRun, DotsInThePathPlayNoPart) {
  vftest::make_dir(dir / "run");
  // The configuration lies in run, where the program starts, so .. leads back to the scratch
  // directory. The dot in mail.box must not be taken for the start of an extension.
  write_file(dir / "run/VORNAFEL.CFG", "PATH:..\\mail.box\r\nNAME:John Smith\r\n");
  put_message(area("mail.box"), "3.MSG", "John Smith");

  const auto result = run_expecting_deleted({"mail.box/3.MSG"}, dir / "run");
  EXPECT_EQ(result.out, area_heading("..\\MAIL.BOX\\") + deletion(3, "John Smith") + area_end() +
                            area_total(1, "..\\MAIL.BOX\\") + grand_total(1));
}

TEST_F(PurgeRun, SevenAndZeroZeroSevenAreBothMessageSeven) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  put_message(a, "7.MSG", "John Smith");
  // Both names give the number 7, so the delete has to use the name that was found: a name rebuilt
  // from the number would miss 007.MSG. The two lines are identical, so their order does not
  // matter.
  put_message(a, "007.MSG", "John Smith");

  const auto result = run_expecting_deleted({"a/7.MSG", "a/007.MSG"});
  EXPECT_EQ(result.out, area_heading("A\\") + "Killed message # 7     from: John Smith\r\n" +
                            "Killed message # 7     from: John Smith\r\n" + area_end() +
                            area_total(2, "A\\") + grand_total(2));
}

TEST_F(PurgeRun, FiveDigitNumbersKeepTheColumns) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  put_message(a, "12345.MSG", "John Smith");
  put_message(a, "32767.MSG", "John Smith");
  put_message(a, "99.MSG", "John Smith");

  // The number is padded to five columns and followed by one space: 99 has four spaces after it,
  // 12345 has one. The lines are written out here so that the padding is visible.
  const std::map<std::string, std::string> lines = {
      {"12345.MSG", "Killed message # 12345 from: John Smith\r\n"},
      {"32767.MSG", "Killed message # 32767 from: John Smith\r\n"},
      {"99.MSG", "Killed message # 99    from: John Smith\r\n"}};
  std::string expected = area_heading("A\\");
  for (const std::string& name : directory_order(a)) expected += lines.at(name);
  expected += area_end() + area_total(3, "A\\") + grand_total(3);

  const auto result = run_expecting_deleted({"a/12345.MSG", "a/32767.MSG", "a/99.MSG"});
  EXPECT_EQ(result.out, expected);
}

// A run-time error ends the run at the file that raised it: files found
// before it were purged, files after it are untouched, no total is printed.
class PurgeRunError : public PurgeRun {
 protected:
  // Works wherever the directory order places the bad file. Were the order 2.MSG, bad file, 1.MSG,
  // only 2.MSG would be expected in the report and in the deleted set. The number is the error's
  // code and also the expected exit status.
  void expect_error_at(const std::string& bad_name, const std::string& error, int number,
                       const std::string& why) {
    config("PATH:a\r\nNAME:John Smith\r\n");
    const std::string a = area("a");
    for (const char* name : {"1.MSG", "2.MSG", "3.MSG", "4.MSG"})
      put_message(a, name, "John Smith");
    put_message(a, bad_name, "John Smith");

    std::string expected = area_heading("A\\");
    std::set<std::string> deleted;
    for (const std::string& name : directory_order(a)) {
      if (name == bad_name) break;
      // Taking the first character as the number works because the good files have one-digit
      // names.
      expected += deletion(name[0] - '0', "John Smith");
      deleted.insert("a/" + name);
    }
    const auto result =
        run_expecting_deleted(deleted, "", "vornafel: " + bad_name + " in " + a + ": " + why + "\n");
    // Must stop the check here: substr below throws when its start lies past the end of a shorter
    // report.
    ASSERT_GE(result.out.size(), expected.size());
    EXPECT_EQ(result.out.substr(0, expected.size()), expected);
    EXPECT_TRUE(vftest::report_matches(result.out.substr(expected.size()), error, 0))
        << result.out.substr(expected.size());
    EXPECT_EQ(result.status, number);
  }
};

TEST_F(PurgeRunError, NumberBeyondSixteenBitsIsAnOverflow) {
  // 32768 is one more than the largest 16-bit message number.
  expect_error_at("32768.MSG", "Overflow", vf::kErrorOverflow,
                  "message numbers above 32767 are not supported");
}

TEST_F(PurgeRunError, PercentSignWithoutANumberIsATypeMismatch) {
  expect_error_at("%1.MSG", "Type mismatch", vf::kErrorTypeMismatch,
                  "the % or & after the number in its name does not fit that number");
}

TEST_F(PurgeRun, AMessageThatDoesNotOpenIsLeftAlone) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  put_message(a, "1.MSG", "John Smith");
  put_message(a, "2.MSG", "John Smith");
  // Mode 0444 still allows reading, and deleting a file takes write permission on its directory,
  // not on the file. So the message stays only if the program itself passes over it, which it does
  // without a line on standard error.
  ASSERT_EQ(chmod((a + "/1.MSG").c_str(), 0444), 0);

  const auto result = run_expecting_deleted({"a/2.MSG"});
  EXPECT_EQ(result.out, area_heading("A\\") + deletion(2, "John Smith") + area_end() +
                            area_total(1, "A\\") + grand_total(1));
}

TEST_F(PurgeRun, LowerCaseMessageFilesArePurgedAlike) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  put_message(a, "17.msg", "John Smith");
  put_message(a, "18.Msg", "John Smith");
  // Has the lower-case extension but an unlisted sender, so it shows that the sender still
  // decides.
  put_message(a, "19.msg", "Jane Doe");

  const std::map<std::string, std::string> lines = {{"17.msg", deletion(17, "John Smith")},
                                                    {"18.Msg", deletion(18, "John Smith")}};
  std::string expected = area_heading("A\\");
  for (const std::string& name : directory_order(a))
    if (lines.count(name)) expected += lines.at(name);
  expected += area_end() + area_total(2, "A\\") + grand_total(2);

  const auto result = run_expecting_deleted({"a/17.msg", "a/18.Msg"});
  EXPECT_EQ(result.out, expected);
}

TEST_F(PurgeRun, DirectoriesAndSymlinksNamedLikeMessagesAreUntouched) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  // A directory named like a message, with a listed sender's message inside: it must be neither
  // removed nor searched.
  vftest::make_dir(a + "/5.MSG");
  put_message(a + "/5.MSG", "1.MSG", "John Smith");
  put_message(area("elsewhere"), "6.MSG", "John Smith");
  // The link target is resolved from the link's own directory, a. The elsewhere directory is not
  // configured, so its message could be reached only by following this link; both link and target
  // must remain.
  ASSERT_EQ(symlink("../elsewhere/6.MSG", (a + "/6.MSG").c_str()), 0);
  put_message(a, "1.MSG", "John Smith");

  const auto result = run_expecting_deleted({"a/1.MSG"});
  EXPECT_EQ(result.out, area_heading("A\\") + deletion(1, "John Smith") + area_end() +
                            area_total(1, "A\\") + grand_total(1));
}

TEST_F(PurgeRun, DeletingDuringTheScanVisitsEveryFileOnce) {
  config("PATH:a\r\nNAME:John Smith\r\n");
  const std::string a = area("a");
  std::set<std::string> deleted;
  // Entries disappear while the directory is still being read, and with 300 of them a skipped or
  // repeated entry would show in the report, the totals or the remaining files.
  for (int n = 1; n <= 300; ++n) {
    put_message(a, std::to_string(n) + ".MSG", "John Smith");
    deleted.insert("a/" + std::to_string(n) + ".MSG");
  }
  std::string expected = area_heading("A\\");
  for (const std::string& name : directory_order(a))
    expected += deletion(std::stoi(name), "John Smith");
  expected += area_end() + area_total(300, "A\\") + grand_total(300);

  const auto result = run_expecting_deleted(deleted);
  EXPECT_EQ(result.out, expected);
}

}  // namespace
