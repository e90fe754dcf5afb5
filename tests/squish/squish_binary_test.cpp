// The built program on Squish bases, as a user meets it: the bases the
// format's library wrote and bases written by this test's own writer (free,
// reused and update frames, blank records, messages in the making, 100,000
// messages), the report on standard output byte for byte, standard error and
// the status, and each base read back byte for byte against the reference of
// squish_image.h.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "squish_image.h"
#include "support/encoded.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/lock_holder.h"

namespace {

using sqtest::get32;
using vftest::line;

const std::string kShared = "/work/shared/squish/";

// A deletion line: "from:" at column 24 and the sender at column 30, or
// after one space each when the number is wider than five digits.
std::string deletion(uint64_t number, const std::string& sender) {
  std::string head = "Killed message # " + std::to_string(number) + " ";
  if (head.size() < 23) head.resize(23, ' ');
  return line(head + "from: " + sender);
}

std::string area(const std::string& heading, const std::vector<std::string>& deletions) {
  std::string s = vftest::area_heading(heading);
  for (const std::string& d : deletions) s += d;
  return s + vftest::area_end() + vftest::area_total(static_cast<int>(deletions.size()), heading);
}

std::string no_files(const std::string& heading) {
  return vftest::area_heading(heading) + vftest::no_files() + vftest::area_total(0, heading);
}

std::string shared_file(const std::string& name) { return vftest::read_file(kShared + name); }

void put_base(const std::string& path, const sqtest::Image& im) {
  vftest::write_file(path + ".sqd", im.sqd);
  vftest::write_file(path + ".sqi", im.sqi);
}

void expect_base(const std::string& path, const sqtest::Image& im) {
  EXPECT_EQ(vftest::read_file(path + ".sqd"), im.sqd) << path;
  EXPECT_EQ(vftest::read_file(path + ".sqi"), im.sqi) << path;
}

// The library's bases: echo with PATH: and JAM: areas' rules for its value
// (a .SQD extension dropped, in the heading too; the files found in any
// case), netmail named in another case.
TEST(SquishBinary, TheLibrarysBasesArePurgedOfTheListedSenders) {
  if (!vftest::exists(kShared + "echo.sqd")) GTEST_SKIP() << "no " << kShared;
  vftest::TempDir dir;
  for (const char* name : {"echo.sqd", "echo.sqi", "netmail.sqd", "netmail.sqi"})
    vftest::write_file(dir / name, shared_file(name));
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "SQUISH:echo.sqd\r\nsquish: NETMAIL\r\nNAME:Bob Spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  const std::vector<std::string> killed = {deletion(2, "Bob Spammer"), deletion(4, "bob SPAMMER"),
                                           deletion(7, "Bob Spammer")};
  EXPECT_EQ(r.out, area("ECHO", killed) + area("NETMAIL", killed) + vftest::grand_total(6));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);

  // Against what the library's own kill of 2, 4, 6 and 7 wrote: the same
  // index but for 6, which stays, the same messages, 2, 4 and 7 free frames
  // as the library leaves them; the index never truncated.
  const std::string sqd = vftest::read_file(dir / "echo.sqd");
  const std::string sqi = vftest::read_file(dir / "echo.sqi");
  const std::string lib_sqd = shared_file("echo-purged.sqd");
  const std::string lib_sqi = shared_file("echo-purged.sqi");
  ASSERT_EQ(sqd.size(), lib_sqd.size());
  EXPECT_EQ(sqi.size(), 96u);
  EXPECT_EQ(get32(sqd, 4), 5u);
  EXPECT_EQ(get32(sqd, 8), 5u);
  EXPECT_EQ(sqd.substr(12, 92), lib_sqd.substr(12, 92));    // skip, high water, uid, name
  EXPECT_EQ(sqd.substr(120, 136), lib_sqd.substr(120, 136));  // end_frame and the rest
  EXPECT_EQ(sqi.substr(0, 36), lib_sqi.substr(0, 36));
  EXPECT_EQ(sqi.substr(36, 12), shared_file("echo.sqi").substr(60, 12));  // 6 stays
  EXPECT_EQ(sqi.substr(48, 12), lib_sqi.substr(36, 12));
  for (int i = 0; i < 3; ++i) EXPECT_EQ(sqi.substr(60 + 12 * i, 12), lib_sqi.substr(48, 12));
  for (uint32_t at : {572u, 1196u, 2132u}) {
    EXPECT_EQ(get32(sqd, at), get32(lib_sqd, at)) << at;
    EXPECT_EQ(sqd.substr(at + 12, 16), lib_sqd.substr(at + 12, 16)) << at;  // lengths, type
    EXPECT_EQ(sqd.substr(at + 28, 284), lib_sqd.substr(at + 28, 284)) << at;
  }
  for (uint32_t at : {256u, 884u}) EXPECT_EQ(sqd.substr(at, 312), lib_sqd.substr(at, 312));
  EXPECT_EQ(get32(sqd, 2444 + 8), 1820u);  // Eve Last's previous frame is 6's, which stays
  EXPECT_EQ(sqd.substr(2444 + 12), lib_sqd.substr(2444 + 12));

  // And field by field against this test's reference.
  sqtest::Layout layout;
  for (const char* s : {"Alice Good", "Bob Spammer", "Carol Fine", "bob SPAMMER", "Dave Nice",
                        "Bob Spammer ", "Bob Spammer", "Eve Last"}) {
    const uint32_t id = static_cast<uint32_t>(layout.frames.size()) + 1;
    layout.add(s, id);
    layout.index.back().hash = get32(shared_file("echo.sqi"), (id - 1) * 12 + 8);
  }
  sqtest::Image original{shared_file("echo.sqd"), shared_file("echo.sqi"), {}};
  for (uint32_t at = 256; at < original.sqd.size(); at += 28 + get32(original.sqd, at + 12))
    original.offsets.push_back(at);
  const sqtest::Image expected = sqtest::after_deleting(layout, original, {2, 4, 7});
  EXPECT_EQ(sqd, expected.sqd);
  EXPECT_EQ(sqi, expected.sqi);
  EXPECT_EQ(vftest::read_file(dir / "netmail.sqd"), expected.sqd);
  EXPECT_EQ(vftest::read_file(dir / "netmail.sqi"), expected.sqi);
  EXPECT_EQ(vftest::list_dir(dir.path()),
            (std::vector<std::string>{"VORNAFEL.CFG", "echo.sqd", "echo.sqi", "netmail.sqd",
                                      "netmail.sqi"}));
}

// A base as husky leaves it after a while: free frames, a message in a
// reused (earlier, larger) frame, blank records after num_msg, a listed
// message first and last in the chain, high_water inside the base, a name.
sqtest::Layout worn_base() {
  sqtest::Layout s;
  s.name = "FIDO.ECHO";
  s.add("Spammer", 10);
  const size_t reused = s.add_free(600);  // becomes the frame of UMSGID 14 below
  s.add("Alice", 11);
  s.add("SPAMMER", 12, 40);
  s.add_free(300);
  s.add("Bob", 13);
  s.frames[reused] = {sqtest::kNormal, "spammer", 14, "Reused\r", 0};
  s.free_chain.erase(s.free_chain.begin());
  s.chain.push_back(reused);
  s.index.push_back({reused, 14});
  s.add("Carol", 15);
  s.add("Spammer" + std::string(29, ' '), 16);  // a field padded with spaces
  s.add("Spammer", 17);
  s.blanks = 2;
  s.uid = 40;
  s.high_water = 4;
  return s;
}

TEST(SquishBinary, AWornBaseKeepsEveryOtherByteAndItsChainsWhole) {
  vftest::TempDir dir;
  const sqtest::Layout layout = worn_base();
  const sqtest::Image before = sqtest::write(layout);
  put_base(dir / "Worn", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:worn\r\nNAME:spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, area("WORN", {deletion(10, "Spammer"), deletion(12, "SPAMMER"),
                                 deletion(14, "spammer"), deletion(16, "Spammer"),
                                 deletion(17, "Spammer")}) +
                       vftest::grand_total(5));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_base(dir / "Worn", sqtest::after_deleting(layout, before, {10, 12, 14, 16, 17}));
}

// A dry run under another program's lock: the same report, nothing written,
// no lock asked for.
TEST(SquishBinary, ADryRunReportsTheSameAndWritesNothing) {
  vftest::TempDir dir;
  const sqtest::Image before = sqtest::write(worn_base());
  put_base(dir / "worn", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:worn\r\nNAME:spammer\r\n");
  vftest::LockHolder lock(dir / "worn.sqd", F_WRLCK, 1);
  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"-n"});
  EXPECT_EQ(r.out, line("Dry run: no message is deleted.") +
                       area("WORN", {deletion(10, "Spammer"), deletion(12, "SPAMMER"),
                                     deletion(14, "spammer"), deletion(16, "Spammer"),
                                     deletion(17, "Spammer")}) +
                       vftest::grand_total(5));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_base(dir / "worn", before);
}

// Work another program left unfinished: a new message whose record still
// has ofs 0 (UMSGID 3) and a rewrite in progress (UMSGID 5's record at ofs 0
// and its frame of type 3). A match before such a record (1), and a
// neighbour of the update frame in the chain (6), wait and are left after
// 10 seconds with a line; the others are deleted; the new record stays
// where it was.
TEST(SquishBinary, MatchesNextToUnfinishedWorkWaitAndAreLeft) {
  vftest::TempDir dir;
  sqtest::Layout s;
  s.add("Spammer", 1);
  s.add("Alice", 2);
  s.index.push_back({sqtest::kNoFrame, 3});
  s.add("Alice", 4);
  const size_t update = s.add("Bob", 5);
  s.frames[update].type = sqtest::kUpdate;
  s.index.back().frame = sqtest::kNoFrame;
  s.add("Spammer", 6);
  s.add("Carol", 7);
  s.add("Spammer", 8);
  s.add("Spammer", 9);
  const sqtest::Image before = sqtest::write(s);
  put_base(dir / "busy", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:busy\r\nNAME:spammer\r\n");

  const std::string left =
      "vornafel: Squish base BUSY: message 1 (and 1 more message) left: another program was "
      "writing next to it for 10 seconds\n";
  const std::string report =
      area("BUSY", {deletion(8, "Spammer"), deletion(9, "Spammer")}) + vftest::grand_total(2);
  const vftest::RunResult dry = vftest::run_vornafel(dir.path(), {"-n"});
  EXPECT_EQ(dry.out, line("Dry run: no message is deleted.") + report);
  EXPECT_EQ(dry.err, left);
  EXPECT_EQ(dry.status, 3);
  expect_base(dir / "busy", before);

  const auto began = std::chrono::steady_clock::now();
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(r.err, left);
  EXPECT_EQ(r.status, 3);
  expect_base(dir / "busy", sqtest::after_deleting(s, before, {8, 9}));
  const std::string sqi = vftest::read_file(dir / "busy.sqi");
  EXPECT_EQ(get32(sqi, 2 * 12), 0u);  // the new record still at its position
  EXPECT_EQ(get32(sqi, 2 * 12 + 4), 3u);
}

// 100,000 messages, every 10th listed: all of them deleted, UMSGIDs past
// five digits on their lines, every other byte as the reference has it.
TEST(SquishBinary, AHundredThousandMessages) {
  vftest::TempDir dir;
  sqtest::Layout s;
  std::set<uint32_t> gone;
  std::string report;
  for (uint32_t i = 1; i <= 100000; ++i) {
    const bool listed = i % 10 == 3;
    s.add(listed ? "Spammer" : "Sender " + std::to_string(i), i);
    if (!listed) continue;
    gone.insert(i);
    report += deletion(i, "Spammer");
  }
  s.high_water = 100000;
  const sqtest::Image before = sqtest::write(s);
  put_base(dir / "big", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:big\r\nNAME:Spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, vftest::area_heading("BIG") + report + vftest::area_end() +
                       vftest::area_total(10000, "BIG") + vftest::grand_total(10000));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  const sqtest::Image expected = sqtest::after_deleting(s, before, gone);
  EXPECT_TRUE(vftest::read_file(dir / "big.sqd") == expected.sqd);
  EXPECT_TRUE(vftest::read_file(dir / "big.sqi") == expected.sqi);
}

// Damage: a header the library would refuse, an index shorter than num_msg
// (nothing written, no files), and single frames that are damaged (left and
// told, the rest purged).
TEST(SquishBinary, DamageIsToldAndTheRestPurged) {
  vftest::TempDir dir;
  sqtest::Layout s;
  for (uint32_t i = 1; i <= 8; ++i) s.add(i % 2 ? "Spammer" : "Alice", i);
  const sqtest::Image good = sqtest::write(s);

  sqtest::Image bad_header = good;
  sqtest::put32(bad_header.sqd, 8, 5);  // high_msg != num_msg
  put_base(dir / "header", bad_header);
  sqtest::Image short_index = good;
  short_index.sqi.resize(5 * 12);
  put_base(dir / "index", short_index);

  sqtest::Image frames = good;
  sqtest::put32(frames.sqd, frames.offsets[0], 0x12345678);          // 1: wrong id
  sqtest::put32(frames.sqi, 2 * 12, frames.offsets[0] + 1000000);     // 3: past the end
  sqtest::put32(frames.sqi, 4 * 12, frames.offsets[1]);               // 5: 2's frame again
  const sqtest::Image frames_after = sqtest::after_deleting(s, good, {7});
  put_base(dir / "frames", frames);

  vftest::write_file(dir / "VORNAFEL.CFG",
                     "SQUISH:header\r\nSQUISH:index\r\nSQUISH:missing\r\nSQUISH:frames\r\n"
                     "NAME:spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, no_files("HEADER") + no_files("INDEX") + no_files("MISSING") +
                       area("FRAMES", {deletion(7, "Spammer")}) + vftest::grand_total(1));
  EXPECT_EQ(r.err,
            "vornafel: Squish base HEADER: its base header is not one a Squish base may have\n"
            "vornafel: Squish base INDEX: .sqi holds fewer index records than the base header "
            "counts\n"
            "vornafel: Squish base MISSING: cannot be opened: No such file or directory\n"
            "vornafel: Squish base FRAMES: message 1: frame without its id (and 2 more damaged "
            "messages)\n");
  EXPECT_EQ(r.status, 3);
  expect_base(dir / "header", bad_header);
  expect_base(dir / "index", short_index);
  // 7 went as the reference has it; the damaged records stay as they were.
  sqtest::Image expected = frames_after;
  expected.sqd.replace(frames.offsets[0], 4, frames.sqd.substr(frames.offsets[0], 4));
  for (size_t p : {2, 4}) expected.sqi.replace(p * 12, 12, frames.sqi.substr(p * 12, 12));
  expect_base(dir / "frames", expected);
}

TEST(SquishBinary, AnEmptySquishValueEndsTheRunWithError5) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:\r\nNAME:x\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.err, "vornafel: VORNAFEL.CFG (in " + dir.path() + "): a SQUISH: entry is empty\n");
  EXPECT_EQ(r.status, 5);
}

}  // namespace

namespace {

// --check lists a Squish base with its .sqd as the host names it and its
// messages (those in the making not counted); a damaged one cannot be read.
TEST(SquishBinary, CheckListsABaseAndItsMessages) {
  vftest::TempDir dir;
  sqtest::Layout s;
  s.add("Alice", 1);
  s.index.push_back({sqtest::kNoFrame, 2});
  s.add("Bob", 3);
  put_base(dir / "Echo", sqtest::write(s));
  sqtest::Image bad = sqtest::write(s);
  sqtest::put32(bad.sqd, 8, 7);
  put_base(dir / "bad", bad);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:echo.sqd\r\nSQUISH:bad\r\nNAME:x\r\n");
  const auto before = vftest::tree(dir.path());
  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--check"});
  EXPECT_EQ(r.out, "line 1\tSQUISH:\tECHO.SQD\t" + dir.path() + "/Echo.sqd\tmessages 2\n" +
                       "line 2\tSQUISH:\tBAD\t" + dir.path() +
                       "/bad.sqd\tits base header is not one a Squish base may have\n" +
                       "line 3\tNAME:\tX\n");
  EXPECT_EQ(r.err, "vornafel: Squish base BAD: its base header is not one a Squish base may have\n");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(vftest::tree(dir.path()), before);
}

// One set of files: a stale twin in another letter case, files named
// unalike, .sqd and .sqi one file; and a read-only .sqi (scanned, its matches
// told, nothing deleted). Each in a dry run and for real, the same report;
// every file as it was.
TEST(SquishBinary, ABaseIsOneSetOfWritableFiles) {
  const sqtest::Image im = sqtest::write(worn_base());
  const struct {
    const char* what;
    std::function<void(const std::string&)> make;
    std::string line;
    bool scanned;
  } cases[] = {
      {"a twin .sqi", [&](const std::string& d) {
         put_base(d + "/worn", im);
         vftest::write_file(d + "/WORN.SQI", im.sqi);
       }, "more than one file for .SQI (WORN.SQI, worn.sqi); the base is not read", false},
      {"named unalike", [&](const std::string& d) {
         vftest::write_file(d + "/worn.sqd", im.sqd);
         vftest::write_file(d + "/Worn.sqi", im.sqi);
       }, "its files are named in different letter case (worn.sqd, Worn.sqi); the base is not "
          "read", false},
      {"one file", [&](const std::string& d) {
         vftest::write_file(d + "/worn.sqd", im.sqd);
         ASSERT_EQ(link((d + "/worn.sqd").c_str(), (d + "/worn.sqi").c_str()), 0);
       }, "worn.sqd and worn.sqi are one file; the base is not read", false},
      {"a read-only .sqi", [&](const std::string& d) {
         put_base(d + "/worn", im);
         ASSERT_EQ(chmod((d + "/worn.sqi").c_str(), 0444), 0);
       }, "cannot be opened for writing: it is read-only", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vftest::TempDir dir;
    c.make(dir.path());
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:worn\r\nNAME:spammer\r\n");
    const auto before = vftest::tree(dir.path());
    const std::string report =
        (c.scanned ? area("WORN", {}) : no_files("WORN")) + vftest::grand_total(0);
    for (const bool dry : {true, false}) {
      const vftest::RunResult r = vftest::run_vornafel(dir.path(), dry ? std::vector<std::string>{"-n"}
                                                                       : std::vector<std::string>{});
      EXPECT_EQ(r.out, (dry ? line("Dry run: no message is deleted.") : "") + report) << dry;
      EXPECT_EQ(r.err, "vornafel: Squish base WORN: " + c.line + "\n") << dry;
      EXPECT_EQ(r.status, 3);
      EXPECT_EQ(vftest::tree(dir.path()), before);
    }
  }
}

// --log records each deletion of a Squish base by its heading and UMSGID.
TEST(SquishBinary, TheLogRecordsEachDeletion) {
  vftest::TempDir dir;
  put_base(dir / "worn", sqtest::write(worn_base()));
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:worn\r\nNAME:spammer\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--log", dir / "run.log"});
  EXPECT_EQ(r.status, 0) << r.err;
  const std::string log = vftest::read_file(dir / "run.log");
  for (const char* id : {"10", "12", "14", "16", "17"})
    EXPECT_NE(log.find(std::string("\tdelete\tWORN\t") + id + "\t"), std::string::npos) << log;
}

// Under CHARSET: a Squish sender is read in the area's code page and every
// letter of it compared without case, as a stored message's is; without the
// line the UTF-8 name matches no CP866 sender.
TEST(SquishBinary, SendersTakeTheAreasCharset) {
  const std::string lower = "\x88\xA2\xA0\xAD \x8F\xA5\xE2\xE0\xAE\xA2";  // Иван Петров in CP866
  const std::string upper = "\x88\x82\x80\x8D \x8F\x85\x92\x90\x8E\x82";  // ИВАН ПЕТРОВ
  sqtest::Layout layout;
  layout.add(lower, 1);
  layout.add("Ivan Petrov", 2);
  layout.add(upper, 3);
  const sqtest::Image before = sqtest::write(layout);
  const std::string name = "NAME:\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD \xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2\r\n";
  const struct {
    const char* what;
    std::string config;
    std::vector<std::string> deletions;
    std::set<uint32_t> gone;
  } cases[] = {
      {"under CHARSET:CP866", "CHARSET:CP866\r\nSQUISH:ru\r\n" + name,
       {deletion(1, lower), deletion(3, upper)}, {1, 3}},
      {"without CHARSET:", "SQUISH:ru\r\n" + name, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vftest::TempDir dir;
    put_base(dir / "ru", before);
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.out, area("RU", c.deletions) + vftest::grand_total(static_cast<int>(c.deletions.size())));
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(r.status, 0);
    if (c.gone.empty())
      expect_base(dir / "ru", before);
    else
      expect_base(dir / "ru", sqtest::after_deleting(layout, before, c.gone));
  }
}

}  // namespace

namespace {

using vftest::encoded;
using namespace std::string_literals;

// A message of a Squish base whose control information may carry a CHRS
// kludge, and whether the purge under CHARSET:CP866 deletes it.
struct Kludged {
  std::string sender;   // its bytes
  std::string control;  // its control information
  bool listed;
  std::string logged = "";  // the sender as the log shows it, when listed
};

std::vector<Kludged> kludged_messages() {
  const std::string cp866 = encoded("ИВАН петров", "CP866");
  return {
      {encoded("Иван Петров", "CP866"), "\x01MSGID: 2:5020/1 1\x01" "CHRS: CP866 2", true,
       "Иван Петров"},
      {"иван петров", "\x01" "chrs: utf-8 4\0"s, true, "иван петров"},
      {encoded("JÜRGEN MÜLLER", "LATIN1"), "\x01" "CHRS: LATIN-1 2\x01TZUTC: 0100", true,
       "JÜRGEN MÜLLER"},
      {cp866, "\x01" "CHRS: IBMPC 2", true, "ИВАН петров"},  // a name no page of ours: the area's
      {cp866, "\x01" "CHRS: X-NOSUCH 1", true, "ИВАН петров"},
      {cp866, "", true, "ИВАН петров"},  // no control information: the area's
      {cp866, "\x01" "CHRS: KOI8-R 2", false},  // read as KOI8-R it is another name
      {encoded("Ivan Petrov", "CP866"), "\x01" "CHRS: CP866 2", false},
      {"Ив\xD0", "\x01" "CHRS: UTF-8 4", false},  // cut in the middle of a character
      {cp866, "\x01" "CHRS: UTF-8 4\x01" "CHRS: CP866 2", false},  // the first kludge counts
      {cp866, "\x01MSGID: 1:2/3 4\0\x01" "CHRS: UTF-8 4"s, false},
      {"Spammer", "\x01" "CHRS: CP866 2", false},
  };
}

sqtest::Layout kludged_base(const std::vector<Kludged>& messages) {
  sqtest::Layout layout;
  for (const Kludged& m : messages) {
    layout.add(m.sender, static_cast<uint32_t>(layout.frames.size()) + 1);
    layout.frames.back().control = m.control;
  }
  return layout;
}

const std::string kKludgeNames = "NAME:Иван Петров\r\nNAME:Jürgen Müller\r\n";

// Under CHARSET: each sender is read in the charset its first CHRS kludge
// names (any case), or the area's where it names none this program knows or
// has none; the report keeps the senders' bytes, the log shows them decoded
// by their charsets, a dry run reports the same, and the base keeps every
// other byte.
TEST(SquishBinary, EachSenderIsReadInTheCharsetItsKludgeNames) {
  const std::vector<Kludged> messages = kludged_messages();
  const sqtest::Layout layout = kludged_base(messages);
  const sqtest::Image before = sqtest::write(layout);
  std::vector<std::string> deletions;
  std::vector<std::string> logged;
  std::set<uint32_t> gone;
  for (uint32_t id = 1; id <= messages.size(); ++id) {
    const Kludged& m = messages[id - 1];
    if (!m.listed) continue;
    deletions.push_back(deletion(id, m.sender));
    logged.push_back("\tdelete\tRU\t" + std::to_string(id) + "\t" + m.logged + "\n");
    gone.insert(id);
  }
  const std::string report = area("RU", deletions) + vftest::grand_total(static_cast<int>(gone.size()));
  vftest::TempDir dir;
  put_base(dir / "ru", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "CHARSET:CP866\r\nSQUISH:ru\r\n" + kKludgeNames);

  const vftest::RunResult dry = vftest::run_vornafel(dir.path(), {"-n"});
  EXPECT_EQ(dry.out, line("Dry run: no message is deleted.") + report);
  EXPECT_EQ(dry.err, "");
  EXPECT_EQ(dry.status, 0);
  expect_base(dir / "ru", before);

  const vftest::RunResult r = vftest::run_vornafel(dir.path(), {"--log", "run.log"});
  EXPECT_EQ(r.out, report);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_base(dir / "ru", sqtest::after_deleting(layout, before, gone));
  const std::string log = vftest::read_file(dir / "run.log");
  for (const std::string& l : logged) EXPECT_NE(log.find(l), std::string::npos) << l << log;
  EXPECT_EQ(sqtest::read_base(vftest::read_file(dir / "ru.sqd"), vftest::read_file(dir / "ru.sqi"))
                .problems,
            "");
}

// Without CHARSET: no kludge is read: the bytes rule finds only the UTF-8
// sender whose bytes are the name's with a to z folded, as before.
TEST(SquishBinary, WithoutCharsetNoKludgeIsRead) {
  const sqtest::Layout layout = kludged_base(kludged_messages());
  const sqtest::Image before = sqtest::write(layout);
  vftest::TempDir dir;
  put_base(dir / "ru", before);
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:ru\r\nNAME:иван петров\r\n");
  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, area("RU", {deletion(2, "иван петров")}) + vftest::grand_total(1));
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.status, 0);
  expect_base(dir / "ru", sqtest::after_deleting(layout, before, {2}));
}

// A clen the frame cannot hold, one beyond 1 MiB, one past the end of the
// file: under CHARSET: damage of that message alone, told in one line, in a
// dry run as in the run, the others purged; without CHARSET: the control
// information is not read, and the messages go as any other.
TEST(SquishBinary, ADamagedClenIsDamageOfItsMessageUnderACharset) {
  const std::string ivan = encoded("Иван Петров", "CP866");
  sqtest::Layout layout;
  for (uint32_t id = 1; id <= 5; ++id) {
    layout.add(ivan, id, id == 3 ? (3u << 19) : 0);  // 3: a frame of 1.5 MiB more
    layout.frames.back().control = "\x01" "CHRS: CP866 2";
  }
  layout.frames[2].control.resize(3u << 19, 'x');  // 3: clen 1.5 MiB, within its frame
  sqtest::Image before = sqtest::write(layout);
  const auto put_clen = [&](size_t frame, uint32_t clen) {
    sqtest::put32(before.sqd, before.offsets[frame] + 20, clen);
  };
  put_clen(1, get32(before.sqd, before.offsets[1] + 12) - 238 + 1);  // 2: one byte past its frame
  // 5, the last frame: the frame and its clen reach past the file.
  sqtest::put32(before.sqd, before.offsets[4] + 12, 1u << 16);
  put_clen(4, (1u << 16) - 238);

  const std::string damage =
      "vornafel: Squish base RU: message 2: control information runs past its frame (and 2 more "
      "damaged messages)\n";
  const struct {
    const char* what;
    std::string config;
    std::set<uint32_t> gone;
    std::string err;
  } cases[] = {
      {"under CHARSET:", "CHARSET:CP866\r\nSQUISH:ru\r\n" + kKludgeNames, {1, 4}, damage},
      {"without CHARSET:", "SQUISH:ru\r\nNAME:" + ivan + "\r\n", {1, 2, 3, 4, 5}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    vftest::TempDir dir;
    put_base(dir / "ru", before);
    vftest::write_file(dir / "VORNAFEL.CFG", c.config);
    std::vector<std::string> deletions;
    for (uint32_t id : c.gone) deletions.push_back(deletion(id, ivan));
    const std::string report =
        area("RU", deletions) + vftest::grand_total(static_cast<int>(deletions.size()));
    for (const bool dry : {true, false}) {
      const vftest::RunResult r = vftest::run_vornafel(dir.path(), dry ? std::vector<std::string>{"-n"}
                                                                       : std::vector<std::string>{});
      EXPECT_EQ(r.out, (dry ? line("Dry run: no message is deleted.") : "") + report) << dry;
      EXPECT_EQ(r.err, c.err) << dry;
      EXPECT_EQ(r.status, c.err.empty() ? 0 : 3) << dry;
    }
    expect_base(dir / "ru", sqtest::after_deleting(layout, before, c.gone));
  }
}

// A dry run over a base of many 64 KiB blocks, every message listed: a
// dry run judges each match as a hold would, reading the base again, and
// still reports each sender as the run deletes it; with kludges read and
// without.
TEST(SquishBinary, ADryRunOverManyBlocksReportsWhatTheRunDeletes) {
  sqtest::Layout layout;
  for (uint32_t id = 1; id <= 3000; ++id) {
    layout.add("Spammer " + std::to_string(id % 10), id);
    layout.frames.back().control = "\x01MSGID: 2:5020/1 " + std::to_string(id) + "\x01" "CHRS: CP866 2";
  }
  const sqtest::Image before = sqtest::write(layout);
  std::string report;
  for (uint32_t id = 1; id <= 3000; ++id) report += deletion(id, "Spammer " + std::to_string(id % 10));
  report = vftest::area_heading("BIG") + report + vftest::area_end() +
           vftest::area_total(3000, "BIG") + vftest::grand_total(3000);
  std::string names;
  for (int i = 0; i < 10; ++i) names += "NAME:Spammer " + std::to_string(i) + "\r\n";
  for (const char* charset : {"", "CHARSET:CP866\r\n"}) {
    SCOPED_TRACE(charset);
    vftest::TempDir dir;
    put_base(dir / "big", before);
    vftest::write_file(dir / "VORNAFEL.CFG", std::string(charset) + "SQUISH:big\r\n" + names);
    const vftest::RunResult dry = vftest::run_vornafel(dir.path(), {"-n"});
    EXPECT_EQ(dry.out, line("Dry run: no message is deleted.") + report);
    const vftest::RunResult r = vftest::run_vornafel(dir.path());
    EXPECT_EQ(r.out, report);
    EXPECT_EQ(r.err, "");
    std::set<uint32_t> all;
    for (uint32_t id = 1; id <= 3000; ++id) all.insert(id);
    expect_base(dir / "big", sqtest::after_deleting(layout, before, all));
  }
}

}  // namespace
