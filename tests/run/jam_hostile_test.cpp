// JAM bases under hostile conditions, met by the built program: a FIFO or a
// symlink where a file of the base was, a tosser holding the lock past the
// retry, too few descriptors, closed standard descriptors, and SIGTERM in
// the middle of a purge (a pack between the scan and the lock is in
// jam_pack_test.cpp). Each time the other bases and every byte the run must
// not touch stay as they were, and the report, standard error and the exit
// status tell what happened.
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <optional>
#include <string>
#include <vector>

#include "formats/formats.h"
#include "formats/jam/jam_steps.h"
#include "purge/area_files.h"
#include "purge/jam_fake_files.h"
#include "purge/jam_image.h"
#include "purge/jam_write_order.h"
#include "run/jam_small_base.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "support/expected_lines.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"
#include "support/sanitized.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::JamImage;
using vftest::no_files;
using vftest::TempDir;

using vftest::kSanitized;
using vftest::small_jam::kEcho;
using vftest::small_jam::small_base;
using vftest::small_jam::kSmallBaseListed;
using vftest::small_jam::put_base;
using vftest::small_jam::report_of_bad_then_good;

// The tree `before` with the small base at `stem` (relative) purged.
std::map<std::string, std::string> with_good_purged(std::map<std::string, std::string> tree,
                                                    const std::string& stem) {
  const JamImage purged = vftest::purged_reference(small_base(), kSmallBaseListed);
  tree[stem + ".jhr"] = purged.jhr + "<mode 420>";
  tree[stem + ".jdx"] = purged.jdx + "<mode 420>";
  return tree;
}

// A run that hangs is ended by SIGALRM (status 142) instead of hanging the test.
bool with_alarm() {
  alarm(60);
  return true;
}

// ---- what stands where a file of the base was ------------------------------------

TEST(JamHostileRun, AFifoOrASymlinkInPlaceOfAFileIsRefusedWithoutWaiting) {
  const struct {
    const char* what;
    const char* file;  // ".jhr" or ".jdx"
    bool fifo;         // else a symlink to the same file of another base
    const char* line;
  } cases[] = {
      {"a FIFO for .jhr", ".jhr", true, "not a regular file"},
      {"a FIFO for .jdx", ".jdx", true, "not a regular file"},
      {"a symlink for .jhr", ".jhr", false, "cannot be opened: Too many levels of symbolic links"},
      {"a symlink for .jdx", ".jdx", false, "cannot be opened: Too many levels of symbolic links"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BAD\r\nJAM:GOOD\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "other");
    put_base(dir / "bad", small_base());
    put_base(dir / "other/real", small_base());  // what a symlink would lead to
    put_base(dir / "good", small_base());
    const std::string in_place = dir / (std::string("bad") + c.file);
    ASSERT_EQ(unlink(in_place.c_str()), 0);
    auto before = vftest::tree(dir.path());  // the FIFO aside: reading it would wait
    if (c.fifo) {
      ASSERT_EQ(mkfifo(in_place.c_str(), 0600), 0);
    } else {
      const std::string target = std::string("other/real") + c.file;
      ASSERT_EQ(symlink(target.c_str(), in_place.c_str()), 0);
      before[std::string("bad") + c.file] = "<symlink to " + target + ">";
    }

    const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", with_alarm);
    EXPECT_EQ(run.status, vf::kExitProblems);
    EXPECT_EQ(run.err, std::string("vornafel: JAM base BAD: ") + c.line + "\n");
    EXPECT_EQ(run.out, report_of_bad_then_good("BAD", "GOOD"));
    struct stat st;
    ASSERT_EQ(lstat(in_place.c_str(), &st), 0);
    if (c.fifo) {
      EXPECT_TRUE(S_ISFIFO(st.st_mode));
      ASSERT_EQ(unlink(in_place.c_str()), 0);
    }
    EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before, "good"));
  }
}

// ---- a tosser holding the lock --------------------------------------------------

// The only test that waits out the lock's 10 seconds: a tosser's fcntl lock
// on byte 0 of .jhr, held all the time. The base is left as it is, the next
// one is purged.
TEST(JamHostileRun, ALockHeldPastTheRetryLeavesTheBaseAsItIs) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:HELD\r\nJAM:FREE\r\nNAME:John Smith\r\n");
  put_base(dir / "held", small_base());
  put_base(dir / "free", small_base());
  const auto before = vftest::tree(dir.path());
  const vftest::LockHolder tosser(dir / "held.jhr", F_WRLCK, 1);

  const auto began = std::chrono::steady_clock::now();
  const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", with_alarm);
  const auto took = std::chrono::steady_clock::now() - began;
  EXPECT_EQ(run.status, vf::kExitProblems);
  EXPECT_EQ(run.err, "vornafel: JAM base HELD: locked by another program for 10 seconds; left as it is\n");
  EXPECT_EQ(run.out, area_heading("HELD") + area_end() + area_total(0, "HELD") +
                         area_heading("FREE") + deletion(1, "John Smith") +
                         deletion(3, "john smith") + area_end() + area_total(2, "FREE") +
                         grand_total(2));
  EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before, "free"));
  EXPECT_GE(took, std::chrono::seconds(10));
}

// ---- too few descriptors ---------------------------------------------------------

// Whatever descriptor the base's files lack, the run ends with "Too many
// files" at the step that needed it, never with "** No Files **" or a base
// told as damaged; nothing is written. With enough, the base is purged.
TEST(JamHostileRun, TooFewDescriptorsAreNoVerdictOnTheBase) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers' runtime needs descriptors of its own";
  std::set<vf::Step> steps;
  rlim_t limit = 4;  // standard input, output and error, then VORNAFEL.CFG take 0 to 3
  for (;; ++limit) {
    SCOPED_TRACE("RLIMIT_NOFILE " + std::to_string(limit));
    ASSERT_LE(limit, 16u) << "the base was never purged";
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:MAIL\\ECHO\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "mail");
    put_base(dir / "mail/echo", small_base());
    const auto before = vftest::tree(dir.path());
    const vftest::RunResult run = vftest::run_vornafel(dir.path(), {}, "/dev/null", [&] {
      const rlimit nofile{limit, limit};
      return setrlimit(RLIMIT_NOFILE, &nofile) == 0;
    });
    if (run.status == 0) {
      EXPECT_EQ(run.out, area_heading("MAIL\\ECHO") + deletion(1, "John Smith") +
                             deletion(3, "john smith") + area_end() +
                             area_total(2, "MAIL\\ECHO") + grand_total(2));
      EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before, "mail/echo"));
      break;
    }
    ASSERT_EQ(run.status, vf::kErrorTooManyFiles) << run.out << run.err;
    std::optional<vf::Step> step;
    for (const vf::Step s :
         {vf::Step::Open, vf::Step::OpenForWriting, vf::JamStep::CheckFiles})
      if (run.out == area_heading("MAIL\\ECHO") + vf::format_report(vf::kErrorTooManyFiles, s))
        step = s;
    EXPECT_TRUE(step) << "not the heading and the report of error 67:\n" << run.out;
    if (step) steps.insert(*step);
    // The run-time error's one line, no line of a base found wanting.
    EXPECT_FALSE(run.err.starts_with("vornafel: JAM base")) << run.err;
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    EXPECT_TRUE(run.err.ends_with(": Too many open files\n")) << run.err;
    EXPECT_EQ(vftest::tree(dir.path()), before);
  }
  // The scan's opens, the opens for writing and the check under the lock
  // each met the limit.
  EXPECT_EQ(steps, (std::set<vf::Step>{vf::Step::Open, vf::Step::OpenForWriting,
                                       vf::JamStep::CheckFiles}));
}

// ---- closed standard descriptors ---------------------------------------------------

int g_closing = 0;
void close_chosen() {
  for (int fd = 0; fd < 3; ++fd)
    if (g_closing & (1 << fd)) close(fd);
}

// No file of a base takes the number of a closed standard descriptor, so no
// line of the report or of standard error is written into one.
TEST(JamHostileRun, ClosedStandardDescriptorsNeverReachABase) {
  for (const int closing : {0b001, 0b010, 0b100, 0b011, 0b110, 0b111}) {
    SCOPED_TRACE("closed: " + std::to_string(closing));
    TempDir dir;
    // One base lacks .jdx, so the run has a line for standard error too.
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:ECHO\r\nJAM:HALF\r\nNAME:John Smith\r\n");
    put_base(dir / "echo", small_base());
    vftest::write_file(dir / "half.jhr", small_base().jhr);
    const auto before = vftest::tree(dir.path());
    g_closing = closing;
    vftest::Started started = vftest::start_vornafel(dir.path(), {}, -1, close_chosen);
    const vftest::RunResult run = vftest::finish_vornafel(started);

    EXPECT_EQ(vftest::tree(dir.path()), with_good_purged(before, "echo"));
    const bool out_closed = closing & 2;
    const bool err_closed = closing & 4;
    EXPECT_EQ(run.status, vf::kExitProblems);
    const std::string report = area_heading("ECHO") + deletion(1, "John Smith") +
                               deletion(3, "john smith") + area_end() + area_total(2, "ECHO") +
                               area_heading("HALF") + no_files() + area_total(0, "HALF") +
                               grand_total(2);
    EXPECT_EQ(run.out, out_closed ? "" : report);
    // Standard output fails at the first heading, before HALF is met.
    const std::string err =
        std::string(out_closed
                        ? "vornafel: standard output: Bad file descriptor; the report is incomplete\n"
                        : "") +
        "vornafel: JAM base HALF: cannot be opened: No such file or directory\n";
    EXPECT_EQ(run.err, err_closed ? "" : err);
  }
}

// ---- SIGTERM in the middle of a purge ---------------------------------------------

// A base large enough that its deletions take many holds of the lock; SIGTERM
// once the first deletions are reported. The run dies of the signal; the
// base parses, every message is untouched or deleted as far as the write
// order allows, every one reported is deleted, and the lock is gone.
TEST(JamHostileRun, SigtermDuringAPurgeLeavesABaseEveryReaderAccepts) {
  constexpr int kMessages = 150000;  // two of three from John Smith
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:BIG\r\nNAME:John Smith\r\n");
  JamImage image(1, 0, kMessages);
  std::vector<bool> listed;
  for (int i = 0; i < kMessages; ++i) {
    listed.push_back(i % 3 != 2);
    image.add_sender(listed.back() ? "John Smith" : "Jane Doe", kEcho);
  }
  put_base(dir / "big", image);

  vftest::Started started = vftest::start_vornafel(dir.path());
  std::string printed;
  char buf[4096];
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

  JamImage left;
  left.jhr = vftest::read_file(dir / "big.jhr");
  left.jdx = vftest::read_file(dir / "big.jdx");
  vftest::expect_parses(left);
  std::string wrong;
  const std::vector<vftest::DeletionState> states =
      vftest::deletion_states(image, listed, left.jhr, left.jdx, wrong);
  EXPECT_EQ(wrong, "");
  std::set<uint64_t> reported;
  const std::regex killed("Killed message # (\\d+) +from: John Smith\r\n");
  for (std::sregex_iterator it(printed.begin(), printed.end(), killed), end; it != end; ++it)
    reported.insert(std::stoull((*it)[1].str()));
  size_t deleted = 0, untouched_listed = 0;
  for (size_t i = 0; i < states.size(); ++i) {
    const bool gone = states[i] != vftest::DeletionState::Untouched;
    deleted += gone;
    untouched_listed += listed[i] && !gone;
    EXPECT_TRUE(gone || !reported.count(i + 1)) << i + 1 << " reported, not deleted";
  }
  // The signal came in the middle: some deletions made, some not.
  EXPECT_GE(deleted, reported.size());
  EXPECT_GT(reported.size(), 0u);
  EXPECT_GT(untouched_listed, 0u) << "the purge was over before the signal";
  std::printf("SIGTERM after %zu deletions reported: %zu made, %zu of the listed senders' left\n",
              reported.size(), deleted, untouched_listed);
  EXPECT_TRUE(vftest::another_process_gets_lock({dir / "big.jhr"}));
  EXPECT_EQ(vftest::read_file(dir / "big.jdt"), std::string(200, 't'));
  EXPECT_EQ(vftest::read_file(dir / "big.jlr"), std::string(16, 'l'));
  EXPECT_EQ(vftest::list_dir(dir.path()),
            (std::vector<std::string>{"VORNAFEL.CFG", "big.jdt", "big.jdx", "big.jhr", "big.jlr"}));
}

}  // namespace
