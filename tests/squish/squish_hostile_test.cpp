// Squish bases under hostile conditions, met by the built program: a FIFO or
// a symlink where a file of the base was, a writer holding the lock past the
// retry, too few descriptors, closed standard descriptors, SIGTERM in the
// middle of a purge (a pack between the scan and the lock is in
// squish_pack_test.cpp). The other bases and
// every byte the run must not touch stay as they were, and the report,
// standard error and the status tell what happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <regex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "formats/squish/squish_steps.h"
#include "purge/area_files.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "squish_image.h"
#include "squish_small_base.h"
#include "support/expected_lines.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"
#include "support/sanitized.h"
#include "support/stop_probe.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::no_files;
using vftest::TempDir;
using sqtest::small::small_spec;
using sqtest::small::put_base;
using sqtest::small::purged;
using sqtest::small::purged_report;

// Takes the snapshot by value, so the caller's copy stays as it was, and swaps in what a purge
// leaves for one base. Comparing the whole map then also proves that no other entry changed and
// that none was added. The mode is written in decimal: 420 is 0644.
std::map<std::string, std::string> with_purged(std::map<std::string, std::string> tree,
                                               const std::string& stem) {
  tree[stem + ".sqd"] = purged().sqd + "<mode 420>";
  tree[stem + ".sqi"] = purged().sqi + "<mode 420>";
  return tree;
}

// The refused base adds nothing to the sum, so the grand total of 2 comes from the good base
// alone.
std::string bad_then_good(const std::string& bad, const std::string& good) {
  return area_heading(bad) + no_files() + area_total(0, bad) + purged_report(good) + grand_total(2);
}

// Bounds a run that would hang, for instance in opening a FIFO that nobody writes to: a pending
// alarm survives exec, and SIGALRM ends the process by default. 60 seconds leaves ample room for
// the 10 second wait for a lock. Returning true tells the caller that the preparation succeeded,
// as the setrlimit hook further down does with its own result.
bool with_alarm() {
  alarm(60);
  return true;
}

TEST(SquishHostile, AFifoOrASymlinkInPlaceOfAFileIsRefusedWithoutWaiting) {
  const struct {
    const char* file;
    bool fifo;
    const char* line;
  } cases[] = {
      {".sqd", true, "not a regular file"},
      {".sqi", true, "not a regular file"},
      {".sqd", false, "cannot be opened: Too many levels of symbolic links"},
      {".sqi", false, "cannot be opened: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.fifo ? "a FIFO for " : "a symlink for ") + c.file);
    TempDir dir;
    // The names here are in upper case and the files in lower case, so the run has to find them
    // regardless of case, while the report and the error line keep the spelling given here.
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:BAD\r\nSQUISH:GOOD\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "other");
    put_base(dir / "bad");
    put_base(dir / "other/real");
    put_base(dir / "good");
    const std::string in_place = dir / (std::string("bad") + c.file);
    ASSERT_EQ(unlink(in_place.c_str()), 0);
    // Taken while the name is vacant. The FIFO is therefore not in the snapshot and has to be
    // removed again before the comparison; the symlink stays, so its entry is added by hand.
    auto before = vftest::tree(dir.path());
    if (c.fifo) {
      ASSERT_EQ(mkfifo(in_place.c_str(), 0600), 0);
    } else {
      // The link leads to the matching file of a whole base, so a run that followed it would find
      // nothing wrong and purge. The comparison of the trees would then show other/real changed.
      const std::string target = std::string("other/real") + c.file;
      ASSERT_EQ(symlink(target.c_str(), in_place.c_str()), 0);
      before[std::string("bad") + c.file] = "<symlink to " + target + ">";
    }
    const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", with_alarm);
    EXPECT_EQ(run.status, vf::kExitProblems);
    EXPECT_EQ(run.err, std::string("vornafel: Squish base BAD: ") + c.line + "\n");
    EXPECT_EQ(run.out, bad_then_good("BAD", "GOOD"));
    if (c.fifo) {
      ASSERT_EQ(unlink(in_place.c_str()), 0);
    }
    EXPECT_EQ(vftest::tree(dir.path()), with_purged(before, "good"));
  }
}

// A writer's fcntl lock on byte 0 of .sqd held all the time: after 10
// seconds the base is left as it is; the next one is purged.
TEST(SquishHostile, ALockHeldPastTheRetryLeavesTheBaseAsItIs) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:HELD\r\nSQUISH:FREE\r\nNAME:John Smith\r\n");
  put_base(dir / "held");
  put_base(dir / "free");
  const auto before = vftest::tree(dir.path());
  // Lives until the end of the test, so the lock outlasts the whole run and no retry can succeed.
  const vftest::LockHolder writer(dir / "held.sqd", F_WRLCK, 1);
  const auto began = std::chrono::steady_clock::now();
  const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", with_alarm);
  EXPECT_GE(std::chrono::steady_clock::now() - began, std::chrono::seconds(10));
  EXPECT_EQ(run.status, vf::kExitProblems);
  EXPECT_EQ(run.err,
            "vornafel: Squish base HELD: locked by another program for 10 seconds; left as it is\n");
  // Unlike a base that cannot be opened, this one gets the ordinary end of an area and no line
  // about missing files: the failure comes only when the lock is wanted, and no message is
  // reported deleted.
  EXPECT_EQ(run.out, area_heading("HELD") + area_end() + area_total(0, "HELD") +
                         purged_report("FREE") + grand_total(2));
  EXPECT_EQ(vftest::tree(dir.path()), with_purged(before, "free"));
}

// Whatever descriptor the base's files lack, the run ends with error 67 at
// the step that needed it, never with a verdict on the base; nothing is
// written. With enough, the base is purged.
TEST(SquishHostile, TooFewDescriptorsAreNoVerdictOnTheBase) {
  if (vftest::kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  std::set<vf::Step> steps;
  // Raises the limit by one until a run succeeds. At 4 the highest number allowed is 3, which
  // leaves one descriptor beyond the three standard ones. The assertion on 16 keeps the loop from
  // going on for ever if no limit is enough.
  for (rlim_t limit = 4;; ++limit) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
    ASSERT_LE(limit, 16u) << "the base was never purged";
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:MAIL\\ECHO\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "mail");
    put_base(dir / "mail/echo");
    const auto before = vftest::tree(dir.path());
    const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", [&] {
      // The hard limit is lowered together with the soft one, so that an unprivileged run cannot
      // raise it again.
      const rlimit nofile{limit, limit};
      return setrlimit(RLIMIT_NOFILE, &nofile) == 0;
    });
    if (run.status == 0) {
      EXPECT_EQ(run.out, purged_report("MAIL\\ECHO") + grand_total(2));
      EXPECT_EQ(vftest::tree(dir.path()), with_purged(before, "mail/echo"));
      break;
    }
    ASSERT_EQ(run.status, vf::kErrorTooManyFiles) << run.out << run.err;
    // The step is recognised by comparing the whole output with the report each candidate would
    // give; it stays empty if none fits, which fails the check below.
    std::optional<vf::Step> step;
    for (const vf::Step s :
         {vf::SquishStep::Open, vf::SquishStep::OpenForWriting, vf::SquishStep::CheckFiles})
      if (run.out == area_heading("MAIL\\ECHO") + vf::format_report(vf::kErrorTooManyFiles, s))
        step = s;
    EXPECT_TRUE(step) << run.out;
    if (step) steps.insert(*step);
    // This prefix starts the lines that pass judgement on a base, as in the tests above.
    EXPECT_FALSE(run.err.starts_with("vornafel: Squish base")) << run.err;
    EXPECT_TRUE(run.err.ends_with(": Too many open files\n")) << run.err;
    EXPECT_EQ(vftest::tree(dir.path()), before);
  }
  // Equality demands that each of the three steps ran short at some limit, so a step that is never
  // reached fails the test just as an unexpected one does.
  EXPECT_EQ(steps, (std::set<vf::Step>{vf::SquishStep::Open, vf::SquishStep::OpenForWriting,
                                       vf::SquishStep::CheckFiles}));
}

// A bit mask: bit n closes descriptor n, so 0b110 closes 1 and 2 and leaves 0 open. It is a global
// because close_chosen takes no argument, and it must be set before the run is started.
int g_closing = 0;
void close_chosen() {
  for (int fd = 0; fd < 3; ++fd)
    if (g_closing & (1 << fd)) close(fd);
}

// No file of a base takes the number of a closed standard descriptor.
TEST(SquishHostile, ClosedStandardDescriptorsNeverReachABase) {
  // An open takes the lowest free number. With 1 closed, a base file could become descriptor 1 and
  // the report would be written into it; with 2 closed, the same goes for the error lines.
  for (const int closing : {0b001, 0b010, 0b100, 0b011, 0b110, 0b111}) {
    SCOPED_TRACE("closed: " + std::to_string(closing));
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:ECHO\r\nSQUISH:HALF\r\nNAME:John Smith\r\n");
    put_base(dir / "echo");
    // Without its .sqi this base always causes an error line, so there is something to write to
    // descriptor 2 in every case.
    vftest::write_file(dir / "half.sqd", sqtest::write(small_spec()).sqd);
    const auto before = vftest::tree(dir.path());
    g_closing = closing;
    vftest::Started started = vftest::start_vornafel(dir.path(), {}, -1, close_chosen);
    const vftest::RunResult run = vftest::finish_vornafel(started);
    EXPECT_EQ(vftest::tree(dir.path()), with_purged(before, "echo"));
    EXPECT_EQ(run.status, vf::kExitProblems);
    const std::string report = purged_report("ECHO") + area_heading("HALF") + no_files() +
                               area_total(0, "HALF") + grand_total(2);
    // The mask 2 is the bit of descriptor 1, and 4 below is that of descriptor 2. For 0b010 the
    // report is empty and both error lines appear; for 0b110 both texts are empty; for 0b001 only
    // the line about HALF is expected.
    EXPECT_EQ(run.out, closing & 2 ? "" : report);
    const std::string err =
        std::string(closing & 2
                        ? "vornafel: standard output: Bad file descriptor; the report is incomplete\n"
                        : "") +
        "vornafel: Squish base HALF: cannot be opened: No such file or directory\n";
    EXPECT_EQ(run.err, closing & 4 ? "" : err);
  }
}

// SIGTERM once the first deletions are reported, in a base whose deletions
// take many holds: the base is one a lockless reader reads whole, every
// unlisted message readable, every one reported gone, the lock free.
TEST(SquishHostile, SigtermDuringAPurgeLeavesAWholeBase) {
  // Two of every three messages are from the listed sender: 100000 to delete and 50000 to keep.
  constexpr uint32_t kMessages = 150000;
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:BIG\r\nNAME:John Smith\r\n");
  sqtest::Layout s;
  for (uint32_t i = 1; i <= kMessages; ++i) s.add(i % 3 != 0 ? "John Smith" : "Jane Doe", i);
  const sqtest::Image im = sqtest::write(s);
  vftest::write_file(dir / "big.sqd", im.sqd);
  vftest::write_file(dir / "big.sqi", im.sqi);

  vftest::Started started = vftest::start_vornafel(dir.path());
  std::string printed;
  char buf[4096];
  // What is read here is gone from the pipe, so it is kept and the rest of the output appended
  // after the run ends. An interrupted read is repeated; end of file or another error fails the
  // test.
  while (printed.find("Killed message #") == std::string::npos) {
    const ssize_t n = read(started.out, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    ASSERT_GT(n, 0) << "the run ended before its first deletion was reported";
    printed.append(buf, static_cast<size_t>(n));
  }
  kill(started.pid, SIGTERM);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  printed += run.out;
  EXPECT_EQ(run.status, 128 + SIGTERM);
  EXPECT_EQ(printed.find("Messages Deleted"), std::string::npos) << "the run was not cut short";

  const sqtest::Reading r =
      sqtest::read_base(vftest::read_file(dir / "big.sqd"), vftest::read_file(dir / "big.sqi"));
  EXPECT_EQ(r.problems, "");
  // An unlisted message must be in both the index and the chain. Listed ones are only counted,
  // since how many are left depends on when the signal arrived.
  size_t unlisted_missing = 0, listed_left = 0;
  for (uint32_t i = 1; i <= kMessages; ++i) {
    const bool there = r.indexed.count(i) > 0;
    if (i % 3 == 0) unlisted_missing += !there || !r.chained.count(i);
    else listed_left += there;
  }
  EXPECT_EQ(unlisted_missing, 0u);
  // Checks one direction: a message reported as killed must be gone from the index.
  const std::regex killed("Killed message # (\\d+) +from: John Smith\r\n");
  size_t reported = 0;
  for (std::sregex_iterator it(printed.begin(), printed.end(), killed), end; it != end; ++it) {
    ++reported;
    EXPECT_FALSE(r.indexed.count(static_cast<uint32_t>(std::stoul((*it)[1].str()))));
  }
  EXPECT_GT(reported, 0u);
  EXPECT_GT(listed_left, 0u) << "the purge was over before the signal";
  std::printf("SIGTERM after %zu deletions reported: %zu of the listed senders' left\n", reported,
              listed_left);
  EXPECT_TRUE(vftest::another_process_gets_lock({dir / "big.sqd"}));
  // Nothing else may remain in the directory, such as a temporary file.
  EXPECT_EQ(vftest::list_dir(dir.path()),
            (std::vector<std::string>{"VORNAFEL.CFG", "big.sqd", "big.sqi"}));
}

// A stop signal that comes while the base's lock is held waits until the
// lock is released: a writer is never kept from the base for as long as the
// run is stopped.
TEST(SquishHostile, AStopDuringAHoldWaitsUntilTheLockIsReleased) {
  constexpr uint32_t kMessages = 60000;
  sqtest::Layout s;
  for (uint32_t i = 1; i <= kMessages; ++i) s.add(i % 3 != 0 ? "John Smith" : "Jane Doe", i);
  const sqtest::Image im = sqtest::write(s);
  // These stop signals can be caught or blocked; SIGSTOP cannot, so no program could delay it.
  for (const int stop : {SIGTSTP, SIGTTIN, SIGTTOU}) {
    SCOPED_TRACE(strsignal(stop));
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:BIG\r\nNAME:John Smith\r\n");
    vftest::write_file(dir / "BIG.sqd", im.sqd);
    vftest::write_file(dir / "BIG.sqi", im.sqi);
    const int probe = open((dir / "BIG.sqd").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(probe, 0);
    // The report goes to a file because nobody reads it during the run: a pipe could fill up and
    // block the writer.
    const int out = open((dir / "report").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(out, 0);
    // A process group of its own, with its parent in another group of the same session, is not
    // orphaned. In an orphaned group the default action of these three signals is discarded, and
    // the run would not stop.
    vftest::Started started = vftest::start_vornafel(dir.path(), {}, out, [] { setpgid(0, 0); });
    close(out);
    // Polls without a pause, as a sleep could miss a short hold. State Z means that the run has
    // ended and waits to be reaped, so the loop cannot spin for ever.
    while (!vftest::lock_held(probe) && vftest::process_state(started.pid) != 'Z') {
    }
    ASSERT_TRUE(vftest::lock_held(probe)) << "the run ended before it took the lock";
    kill(started.pid, stop);
    const vftest::StopSeen seen = vftest::watch_stop(started.pid, probe);
    EXPECT_FALSE(seen.stopped_with_lock) << "stopped with the lock held";
    EXPECT_TRUE(seen.stopped) << "not stopped";
    usleep(200 * 1000);
    EXPECT_FALSE(vftest::lock_held(probe)) << "the lock is held while the run is stopped";
    // Has to come before the wait for the end, since a stopped process would never finish.
    kill(started.pid, SIGCONT);
    const vftest::RunResult run = vftest::finish_vornafel(started);
    close(probe);
    EXPECT_EQ(run.status, 0) << run.err;
    // Two thirds of 60000 are listed, so a run that resumed properly deletes 40000 and leaves
    // 20000 in the index.
    EXPECT_TRUE(vftest::read_file(dir / "report").ends_with("\r\n 40000 Messages Deleted\r\n"));
    const sqtest::Reading r =
        sqtest::read_base(vftest::read_file(dir / "BIG.sqd"), vftest::read_file(dir / "BIG.sqi"));
    EXPECT_EQ(r.problems, "");
    EXPECT_EQ(r.indexed.size(), kMessages / 3);
  }
}

}  // namespace
