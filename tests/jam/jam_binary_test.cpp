// The built program on JAM bases tossed by crashmail, as a user meets it: a
// VORNAFEL.CFG mixing PATH: and JAM: entries, the report on standard output
// byte for byte, the exit status and standard error, and the bases read
// back field by field and by jamnntpd.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "console/tmux_pane.h"
#include "peers.h"
#include "purge/jam_image.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/lock_holder.h"

namespace {

using vftest::get32;
using vftest::line;

constexpr uint32_t kDeleted = 0x80000000, kLocked = 0x40000000;
constexpr size_t kModCounter = 8, kActiveMsgs = 12, kBaseMsgNum = 20, kAttribute = 52;
const std::string kNoMessage(8, '\xFF');

// A sender read as the report and the name list read it, by this test's own
// rules: spaces trimmed at both ends, and for matching a-z folded to A-Z.
std::string display(const std::string& sender) {
  const size_t from = sender.find_first_not_of(' ');
  if (from == std::string::npos) return "";
  return sender.substr(from, sender.find_last_not_of(' ') + 1 - from);
}

std::string folded(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return text;
}

bool is_listed(const std::string& sender, const std::vector<std::string>& names) {
  const std::string match = folded(display(sender));
  return std::any_of(names.begin(), names.end(),
                     [&](const std::string& n) { return folded(display(n)) == match; });
}

// A deletion line: "from:" at column 24 and the sender at column 30, or
// after one space each when the number is too wide for that.
std::string deletion(uint64_t number, const std::string& sender) {
  std::string head = "Killed message # " + std::to_string(number) + " ";
  if (head.size() < 23) head.resize(23, ' ');
  return line(head + "from: " + sender);
}

// A base tossed by crashmail: its path without extension, the senders in
// toss order, and the number of its first message.
struct Base {
  std::string path;
  std::vector<std::string> senders;
  uint64_t first = 1;

  std::vector<size_t> positions(const std::vector<std::string>& names, bool listed) const {
    std::vector<size_t> out;
    for (size_t i = 0; i < senders.size(); ++i)
      if (is_listed(senders[i], names) == listed) out.push_back(i);
    return out;
  }
};

Base toss(const vftest::TempDir& dir, const std::string& name,
          const std::vector<std::string>& senders, uint32_t first = 1) {
  Base b{vftest::peers::toss(dir, name, senders), senders, first};
  if (first != 1) {
    std::string jhr = vftest::read_file(b.path + ".jhr");
    vftest::put32(jhr, kBaseMsgNum, first);
    vftest::write_file(b.path + ".jhr", jhr);
  }
  return b;
}

// The four files of a base, with what says whether one was rewritten or
// replaced.
struct FourFiles {
  struct File {
    std::string bytes;
    ino_t inode = 0;
    timespec modified{};
  };
  File jhr, jdx, jdt, jlr;
};

FourFiles::File file_at(const std::string& path) {
  FourFiles::File f;
  f.bytes = vftest::read_file(path);
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0) << path;
  f.inode = st.st_ino;
  f.modified = st.st_mtim;
  return f;
}

FourFiles snapshot(const Base& b) {
  return {file_at(b.path + ".jhr"), file_at(b.path + ".jdx"), file_at(b.path + ".jdt"),
          file_at(b.path + ".jlr")};
}

bool same_time(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Every path under `dir`, so that a created or removed file shows.
std::vector<std::string> tree(const std::string& dir) {
  std::vector<std::string> paths;
  for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
    paths.push_back(e.path().string());
  std::sort(paths.begin(), paths.end());
  return paths;
}

// The offset of the first byte where the two differ, or npos.
size_t first_difference(const std::string& a, const std::string& b) {
  const auto [ia, ib] = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  return ia == a.end() && ib == b.end() ? std::string::npos
                                        : static_cast<size_t>(ia - a.begin());
}

// `after` is `before` with the messages at `positions` deleted as the
// reference library deletes them: DELETED set in each header, each index
// record 0xFFFFFFFF/0xFFFFFFFF, activemsgs lowered (never below 0) and
// modcounter raised once per message; no other byte of the four files
// changed, .jdt and .jlr not even written, no file replaced.
void expect_deleted_the_reference_way(const FourFiles& before, const FourFiles& after,
                                      const std::vector<size_t>& positions) {
  std::string jhr = before.jhr.bytes, jdx = before.jdx.bytes;
  for (size_t p : positions) {
    SCOPED_TRACE("index position " + std::to_string(p));
    const uint32_t header = get32(jdx, 8 * p + 4);
    const uint32_t attribute = get32(jhr, header + kAttribute);
    EXPECT_EQ(get32(after.jhr.bytes, header + kAttribute), attribute | kDeleted);
    EXPECT_EQ(after.jdx.bytes.substr(8 * p, 8), kNoMessage);
    vftest::put32(jhr, header + kAttribute, attribute | kDeleted);
    jdx.replace(8 * p, 8, kNoMessage);
  }
  const uint32_t active = get32(jhr, kActiveMsgs);
  const auto k = static_cast<uint32_t>(positions.size());
  vftest::put32(jhr, kActiveMsgs, active > k ? active - k : 0);
  vftest::put32(jhr, kModCounter, get32(jhr, kModCounter) + k);
  EXPECT_EQ(get32(after.jhr.bytes, kActiveMsgs), get32(jhr, kActiveMsgs));
  EXPECT_EQ(get32(after.jhr.bytes, kModCounter), get32(jhr, kModCounter));

  EXPECT_EQ(first_difference(after.jhr.bytes, jhr), std::string::npos) << ".jhr";
  EXPECT_EQ(first_difference(after.jdx.bytes, jdx), std::string::npos) << ".jdx";
  EXPECT_EQ(after.jdt.bytes, before.jdt.bytes);
  EXPECT_EQ(after.jlr.bytes, before.jlr.bytes);
  EXPECT_TRUE(same_time(after.jdt.modified, before.jdt.modified)) << ".jdt written";
  EXPECT_TRUE(same_time(after.jlr.modified, before.jlr.modified)) << ".jlr written";
  for (const auto& [b, a] : {std::pair{&before.jhr, &after.jhr}, {&before.jdx, &after.jdx},
                             {&before.jdt, &after.jdt}, {&before.jlr, &after.jlr}})
    EXPECT_EQ(a->inode, b->inode) << "a file of the base was replaced";
}

void expect_untouched(const FourFiles& before, const FourFiles& after) {
  expect_deleted_the_reference_way(before, after, {});
  EXPECT_TRUE(same_time(after.jhr.modified, before.jhr.modified)) << ".jhr written";
  EXPECT_TRUE(same_time(after.jdx.modified, before.jdx.modified)) << ".jdx written";
}

// An area's lines in the report: the heading, a deletion line per listed
// sender's message, the area total.
std::string jam_area_report(const std::string& shown, const Base& b,
                            const std::vector<std::string>& names) {
  std::string out = vftest::area_heading(shown);
  const std::vector<size_t> listed = b.positions(names, true);
  for (size_t p : listed) out += deletion(b.first + p, display(b.senders[p]));
  out += vftest::area_end();
  return out + vftest::area_total(static_cast<int>(listed.size()), shown);
}

// The scene a user meets: a stored-message area and four bases tossed by
// crashmail, named in VORNAFEL.CFG in mixed letter case, one with ".JHR".
struct Scene {
  vftest::TempDir dir;
  std::vector<std::string> names = {"Spammer", "bad guy", "J\x81rgen"};
  Base fido7, big, high, edge;
  std::string report;  // what a run prints
  uint64_t deletions = 0;

  Scene() {
    vftest::make_dir(dir / "mail");
    vftest::make_dir(dir / "mail/net");
    vftest::write_file(dir / "mail/net/1.MSG", vftest::message_file("SPAMMER"));
    vftest::write_file(dir / "mail/net/2.MSG", vftest::message_file("Friend"));
    vftest::make_dir(dir / "jam");
    fido7 = toss(dir, "jam/Fido7",
                 {"Spammer", "Friend", "spammer", "SPAMMER  ", "  Spammer", "Spam mer", "",
                  "Bad Guy", "bad guy   ", "Bad  Guy", "J\x81rgen", "j\x81rgen", "J\xA1rgen",
                  "Spammer Jr", "Abcdefghij Klmnopqrst Uvwxyzabcd Ef"});
    const std::string cycle[] = {"Spammer", "Friend", "spammer  ", "", "Another Friend", "Bad Guy"};
    std::vector<std::string> many;
    for (size_t i = 0; i < 130; ++i) many.push_back(cycle[i % std::size(cycle)]);
    big = toss(dir, "jam/big", many);
    std::vector<std::string> twelve;
    for (int i = 0; i < 12; ++i) twelve.push_back(i % 3 ? "Friend" : "Spammer");
    high = toss(dir, "jam/high", twelve, 99995);
    edge = toss(dir, "jam/edge", {"Friend", "Spammer", "Spammer", "Friend"}, 4294967294u);

    vftest::write_file(dir / "VORNAFEL.CFG",
                       "PATH:mail/net\r\n"
                       "JAM:jam/fido7.JHR\r\n"
                       "NAME:Spammer\r\n"
                       "jam:Jam/BIG\r\n"
                       "NAME:bad guy\r\n"
                       "Jam:jam/High.jhr\r\n"
                       "NAME:J\x81rgen\r\n"
                       "JAM:jam/edge\r\n");
    report = vftest::area_heading("MAIL/NET\\") + vftest::deletion(1, "SPAMMER") +
             vftest::area_end() + vftest::area_total(1, "MAIL/NET\\");
    report += jam_area_report("JAM/FIDO7", fido7, names);
    report += jam_area_report("JAM/BIG", big, names);
    report += jam_area_report("JAM/HIGH", high, names);
    report += jam_area_report("JAM/EDGE", edge, names);
    deletions = 1;
    for (const Base* b : bases()) deletions += b->positions(names, true).size();
    report += vftest::grand_total(static_cast<int>(deletions));
  }

  std::vector<const Base*> bases() const { return {&fido7, &big, &high, &edge}; }
};

TEST(JamBinary, TossedBasesArePurgedOfTheListedSendersTheReferenceWay) {
  const Scene s;
  ASSERT_FALSE(HasFailure());
  std::vector<FourFiles> before;
  for (const Base* b : s.bases()) before.push_back(snapshot(*b));
  const std::vector<std::string> paths = tree(s.dir.path());

  const vftest::RunResult r = vftest::run_vornafel(s.dir.path());
  EXPECT_EQ(r.out, s.report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  // The report's numbers, past five digits and past 32 bits, as they stand.
  EXPECT_NE(r.out.find("\r\nKilled message # 99998 from: Spammer\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\nKilled message # 100001 from: Spammer\r\n"), std::string::npos);
  EXPECT_NE(r.out.find("\r\nKilled message # 4294967296 from: Spammer\r\n"), std::string::npos);
  EXPECT_GT(s.big.positions(s.names, true).size(), 50u);

  for (size_t i = 0; i < before.size(); ++i) {
    const Base& b = *s.bases()[i];
    SCOPED_TRACE(b.path);
    expect_deleted_the_reference_way(before[i], snapshot(b), b.positions(s.names, true));
  }
  EXPECT_FALSE(vftest::exists(s.dir / "mail/net/1.MSG"));
  EXPECT_EQ(vftest::read_file(s.dir / "mail/net/2.MSG"), vftest::message_file("Friend"));
  std::vector<std::string> left = paths;
  left.erase(std::find(left.begin(), left.end(), s.dir / "mail/net/1.MSG"));
  EXPECT_EQ(tree(s.dir.path()), left) << "a file was created or removed";
}

// A dry run prints the same report, writes nothing, and takes no lock: it
// runs through while another process holds the tossers' lock on every base.
TEST(JamBinary, ADryRunReportsTheSameWritesNothingAndTakesNoLock) {
  const Scene s;
  ASSERT_FALSE(HasFailure());
  std::vector<FourFiles> before;
  std::vector<std::unique_ptr<vftest::LockHolder>> locks;
  for (const Base* b : s.bases()) {
    before.push_back(snapshot(*b));
    locks.push_back(std::make_unique<vftest::LockHolder>(b->path + ".jhr", F_WRLCK));
  }
  const std::vector<std::string> paths = tree(s.dir.path());

  const vftest::RunResult r = vftest::run_vornafel(s.dir.path(), {"-n"});
  EXPECT_EQ(r.out, line("Dry run: no message is deleted.") + s.report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  for (size_t i = 0; i < before.size(); ++i) {
    SCOPED_TRACE(s.bases()[i]->path);
    expect_untouched(before[i], snapshot(*s.bases()[i]));
    // The lock held is one the program's lock would have met.
    const int fd = ::open((s.bases()[i]->path + ".jhr").c_str(), O_RDWR);
    struct flock probe {};
    probe.l_type = F_WRLCK;
    probe.l_len = 1;
    EXPECT_EQ(fcntl(fd, F_OFD_SETLK, &probe), -1);
    ::close(fd);
  }
  EXPECT_EQ(vftest::read_file(s.dir / "mail/net/1.MSG"), vftest::message_file("SPAMMER"));
  EXPECT_EQ(tree(s.dir.path()), paths) << "a file was created or removed";
}

// jamnntpd lists every tossed message before the purge and exactly the
// ones left after it.
TEST(JamBinary, TheReaderListsExactlyWhatThePurgeLeft) {
  const Scene s;
  ASSERT_FALSE(HasFailure());
  // The base numbered past 32 bits is not one jamnntpd can list.
  const std::vector<const Base*> listed = {&s.fido7, &s.big, &s.high};
  for (const Base* b : listed) {
    SCOPED_TRACE(b->path + " before the purge");
    std::vector<size_t> all(b->senders.size());
    for (size_t i = 0; i < all.size(); ++i) all[i] = i;
    vftest::peers::expect_reader_lists(b->path, b->senders, b->first, all);
  }
  const vftest::RunResult r = vftest::run_vornafel(s.dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  for (const Base* b : listed) {
    SCOPED_TRACE(b->path + " after the purge");
    vftest::peers::expect_reader_lists(b->path, b->senders, b->first,
                                       b->positions(s.names, false));
  }
}

// A base that is missing, one that cannot be read, one that is damaged, one
// with a damaged header and one that may be read but not written: each told
// on standard error, status 3, nothing written where the fault is, and the
// run goes on with the next area.
TEST(JamBinary, MissingUnreadableAndDamagedBasesAreToldAndTheRunGoesOn) {
  std::string why;
  ASSERT_TRUE(vftest::can_run_unprivileged(why)) << why;
  const vftest::TempDir dir;
  const std::vector<std::string> senders = {"Spammer", "Friend", "spammer  "};
  const Base unreadable = toss(dir, "unreadable", senders);
  const Base damaged = toss(dir, "damaged", senders);
  const Base one_bad = toss(dir, "onebad", senders);
  const Base read_only = toss(dir, "readonly", senders);
  const Base good = toss(dir, "good", senders);
  ASSERT_FALSE(HasFailure());
  {
    std::string jhr = vftest::read_file(damaged.path + ".jhr");
    jhr[2] = 'X';  // the fixed header's signature
    vftest::write_file(damaged.path + ".jhr", jhr);
    jhr = vftest::read_file(one_bad.path + ".jhr");
    jhr[get32(vftest::read_file(one_bad.path + ".jdx"), 4) + 1] = 'X';  // message 1's header
    vftest::write_file(one_bad.path + ".jhr", jhr);
  }
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "JAM:missing\r\nJAM:unreadable\r\nJAM:damaged\r\nJAM:onebad\r\nJAM:readonly\r\n"
                     "JAM:good\r\n"
                     "NAME:spammer\r\n");
  const FourFiles unreadable_before = snapshot(unreadable), damaged_before = snapshot(damaged),
                  one_bad_before = snapshot(one_bad), read_only_before = snapshot(read_only),
                  good_before = snapshot(good);
  ASSERT_EQ(chmod((unreadable.path + ".jhr").c_str(), 0), 0);
  ASSERT_EQ(chmod((read_only.path + ".jhr").c_str(), 0444), 0);

  const vftest::RunResult r = vftest::run_vornafel_unprivileged(dir.path());
  const auto no_files = [](const std::string& shown) {
    return vftest::area_heading(shown) + vftest::no_files() + vftest::area_total(0, shown);
  };
  EXPECT_EQ(r.out, no_files("MISSING") + no_files("UNREADABLE") + no_files("DAMAGED") +
                       vftest::area_heading("ONEBAD") + deletion(3, "spammer") +
                       vftest::area_end() + vftest::area_total(1, "ONEBAD") +
                       vftest::area_heading("READONLY") + vftest::area_end() +
                       vftest::area_total(0, "READONLY") +
                       jam_area_report("GOOD", good, {"spammer"}) + vftest::grand_total(3));
  EXPECT_EQ(r.err,
            "vornafel: JAM base MISSING: cannot be opened: No such file or directory\n"
            "vornafel: JAM base UNREADABLE: cannot be opened: Permission denied\n"
            "vornafel: JAM base DAMAGED: bad fixed-header signature\n"
            "vornafel: JAM base ONEBAD: message 1: message header without its signature\n"
            "vornafel: JAM base READONLY: cannot be opened for writing: it is read-only\n");
  EXPECT_EQ(r.status, 3);

  ASSERT_EQ(chmod((unreadable.path + ".jhr").c_str(), 0644), 0);
  expect_untouched(unreadable_before, snapshot(unreadable));
  expect_untouched(damaged_before, snapshot(damaged));
  expect_deleted_the_reference_way(one_bad_before, snapshot(one_bad), {2});
  expect_untouched(read_only_before, snapshot(read_only));
  expect_deleted_the_reference_way(good_before, snapshot(good), {0, 2});
}

// A JAM: value is found by the path rules (a drive letter, either
// separator, any letter case, ".JHR" or not); a base named twice is scanned
// twice, and the second time shows what the first left: no message of a
// listed sender, or no live message at all.
TEST(JamBinary, JamValuesFollowThePathRules) {
  const vftest::TempDir dir;
  vftest::make_dir(dir / "sub");
  const Base echo = toss(dir, "sub/Echo", {"Spammer", "Friend"});
  const Base all = toss(dir, "all", {"Spammer", "spammer"});
  ASSERT_FALSE(HasFailure());
  std::string dos_dir = dir.path();
  std::replace(dos_dir.begin(), dos_dir.end(), '/', '\\');
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:C:" + dos_dir +
                                               "\\SUB\\ECHO.JHR\r\nJAM:sub/echo\r\n"
                                               "JAM:all\r\nJAM:ALL.jhr\r\nNAME:spammer\r\n");
  const FourFiles echo_before = snapshot(echo), all_before = snapshot(all);

  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  const std::string shown = "C:" + folded(dos_dir) + "\\SUB\\ECHO";
  EXPECT_EQ(r.out, jam_area_report(shown, echo, {"spammer"}) + vftest::area_heading("SUB/ECHO") +
                       vftest::area_end() + vftest::area_total(0, "SUB/ECHO") +
                       jam_area_report("ALL", all, {"spammer"}) + vftest::area_heading("ALL") +
                       vftest::no_files() + vftest::area_total(0, "ALL") +
                       vftest::grand_total(3));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_deleted_the_reference_way(echo_before, snapshot(echo), {0});
  expect_deleted_the_reference_way(all_before, snapshot(all), {0, 1});
}

// A LOCKED message is passed over as a read-only message file is: not
// counted, not reported, not deleted; a base whose live messages are all
// LOCKED has messages, none of them to judge. Relative JAM: values are
// taken from the directory of -C.
TEST(JamBinary, LockedMessagesArePassedOver) {
  const vftest::TempDir dir;
  const std::vector<std::string> senders = {"Spammer", "Spammer", "Friend"};
  const Base some = toss(dir, "some", senders);
  const Base all = toss(dir, "all", senders);
  ASSERT_FALSE(HasFailure());
  const auto lock_messages = [](const Base& b, const std::vector<size_t>& positions) {
    std::string jhr = vftest::read_file(b.path + ".jhr");
    const std::string jdx = vftest::read_file(b.path + ".jdx");
    for (size_t p : positions) {
      const uint32_t at = get32(jdx, 8 * p + 4) + kAttribute;
      vftest::put32(jhr, at, get32(jhr, at) | kLocked);
    }
    vftest::write_file(b.path + ".jhr", jhr);
  };
  lock_messages(some, {0});
  lock_messages(all, {0, 1, 2});
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:some\r\nJAM:all\r\nNAME:spammer\r\n");
  const FourFiles some_before = snapshot(some), all_before = snapshot(all);

  const vftest::RunResult r = vftest::run_vornafel("/", {"-C", dir.path()});
  EXPECT_EQ(r.out, vftest::area_heading("SOME") + deletion(2, "Spammer") + vftest::area_end() +
                       vftest::area_total(1, "SOME") + vftest::area_heading("ALL") +
                       vftest::area_end() + vftest::area_total(0, "ALL") +
                       vftest::grand_total(1));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_deleted_the_reference_way(some_before, snapshot(some), {1});
  expect_untouched(all_before, snapshot(all));
}

// An empty JAM: value is found once the whole file was read: the run ends
// with error 5 before any area, and no base is touched.
TEST(JamBinary, AnEmptyJamValueEndsTheRunWithError5) {
  const vftest::TempDir dir;
  const Base echo = toss(dir, "echo", {"Spammer", "Friend"});
  ASSERT_FALSE(HasFailure());
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:echo\r\nJAM:   \r\nNAME:spammer\r\n");
  const FourFiles before = snapshot(echo);

  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_TRUE(vftest::report_matches(r.out, "Illegal function call", 0)) << r.out;
  EXPECT_EQ(r.err, "vornafel: VORNAFEL.CFG (in " + dir.path() + "): a JAM: entry is empty\n");
  EXPECT_EQ(r.status, 5);
  expect_untouched(before, snapshot(echo));
}

// The index positions whose messages a reader takes as live.
std::vector<size_t> live_positions(const Base& b) {
  const std::string jhr = vftest::read_file(b.path + ".jhr");
  const std::string jdx = vftest::read_file(b.path + ".jdx");
  std::vector<size_t> live;
  for (size_t p = 0; p < jdx.size() / 8; ++p)
    if (jdx.substr(8 * p, 8) != kNoMessage && !(get32(jhr, get32(jdx, 8 * p + 4) + kAttribute) &
                                                 kDeleted))
      live.push_back(p);
  return live;
}

using JamTerminal = vftest::TmuxTest;  // skipped without tmux

// On a terminal the JAM report is drawn as it is written to a file: numbers
// past five digits keep "from:" on their line, and the line of a missing
// base stays off the screen the report is drawn on.
TEST_F(JamTerminal, NumbersPastFiveDigitsStayOnTheirLine) {
  const vftest::TempDir dir;
  const Base echo = toss(dir, "echo", {"Spammer", "Friend", "Spammer", "spammer  ", "Friend"},
                         99997);
  ASSERT_FALSE(HasFailure());
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:echo\r\nJAM:gone\r\nNAME:spammer\r\n");
  vftest::TmuxPane pane(dir, 80, 25, {"printf '\\033[H\\033[2J'", "", ""});
  pane.start();
  ASSERT_EQ(pane.wait_for_exit(), 3);  // the missing base
  std::vector<std::string> rows = {"",
                                   "Scanning ECHO ...",
                                   "",
                                   "Killed message # 99997 from: Spammer",
                                   "Killed message # 99999 from: Spammer",
                                   "Killed message # 100000 from: spammer",
                                   "",
                                   "",
                                   "Total of 3 messages deleted from ECHO",
                                   "",
                                   "",
                                   "Scanning GONE ...",
                                   "",
                                   "",
                                   std::string(14, ' ') + "** No Files **",
                                   "",
                                   "",
                                   "Total of 0 messages deleted from GONE",
                                   "",
                                   "",
                                   " 3 Messages Deleted",
                                   // held back, and written once the terminal is given back
                                   "vornafel: JAM base GONE: cannot be opened: No such file or directory"};
  rows.resize(25);
  EXPECT_EQ(pane.screen(), rows);
  EXPECT_EQ(live_positions(echo), (std::vector<size_t>{1, 4}));
}

// The message numbers a report's deletion lines give, with their senders.
std::map<uint64_t, std::string> deletions_in(const std::string& report) {
  static const std::regex kLine("Killed message # (\\d+) +from: ([^\r]*)\r\n");
  std::map<uint64_t, std::string> out;
  for (std::sregex_iterator m(report.begin(), report.end(), kLine), end; m != end; ++m)
    out[std::stoull((*m)[1])] = (*m)[2];
  return out;
}

// The program run again and again while crashmail tosses into the base it
// purges: each run reports only what it deletes, every tossed message is
// there afterwards unless it is a listed sender's, crashmail never times out
// on the lock, and jamnntpd reads the result.
TEST(JamBinary, PurgingWhileCrashmailTosses) {
  const vftest::TempDir dir;
  Base b = toss(dir, "area", {"Spammer", "Friend"});
  ASSERT_FALSE(HasFailure());
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:area\r\nNAME:spammer\r\n");
  const std::string work = dir / "rounds";
  vftest::make_dir(work);

  std::map<uint64_t, std::string> killed;
  int runs = 0, runs_while_tossing = 0, slow_rounds = 0;
  const auto run = [&](bool tossing) {
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    // The report of a run that deleted what its deletion lines say.
    const std::map<uint64_t, std::string> deleted = deletions_in(r.out);
    std::string report = vftest::area_heading("AREA");
    for (const auto& [number, sender] : deleted) {
      report += deletion(number, sender);
      EXPECT_TRUE(killed.emplace(number, sender).second) << "deleted twice: " << number;
    }
    const int count = static_cast<int>(deleted.size());
    EXPECT_EQ(r.out, report + vftest::area_end() + vftest::area_total(count, "AREA") +
                         vftest::grand_total(count));
    ++runs;
    runs_while_tossing += tossing;
  };
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    std::string lines;
    const size_t first = b.senders.size() + 1;
    for (int i = 0; i < 20; ++i) {
      b.senders.push_back(i % 3 ? "Friend R" + std::to_string(round) + " N" + std::to_string(i)
                                : (i % 2 ? "spammer  " : "Spammer"));
      lines += b.senders.back() + "\n";
    }
    vftest::write_file(work + "/senders", lines);
    const std::string out = work + "/toss.out";
    const auto began = std::chrono::steady_clock::now();
    const pid_t tosser = vftest::peers::start_toss(work, b.path, work + "/senders", first, out);
    ASSERT_GT(tosser, 0);
    int status = 0;
    while (waitpid(tosser, &status, WNOHANG) == 0) run(true);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << vftest::read_file(out);
    // crashmail waits a second after meeting the lock.
    slow_rounds += std::chrono::steady_clock::now() - began > std::chrono::seconds(1);
    const std::string log = vftest::read_file(work + "/crashmail.log");
    EXPECT_EQ(log.find("Timeout when trying to lock"), std::string::npos) << log;
  }
  run(false);  // what came after the last run of the last round

  const std::vector<size_t> kept = b.positions({"spammer"}, false);
  std::map<uint64_t, std::string> listed;
  for (size_t p : b.positions({"spammer"}, true)) listed[b.first + p] = display(b.senders[p]);
  EXPECT_EQ(killed, listed);
  EXPECT_EQ(live_positions(b), kept);
  vftest::peers::expect_reader_lists(b.path, b.senders, b.first, kept);
  // Figures, not verdicts: how often the runs met the tosser.
  std::cout << runs << " runs, " << runs_while_tossing << " of them while crashmail tossed; in "
            << slow_rounds << " of 20 rounds crashmail waited for the lock\n";
}

}  // namespace
