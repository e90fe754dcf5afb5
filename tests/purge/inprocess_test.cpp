// The purge inside the test process, where the seams of the lower layers can
// reach it: the host seam changes the disk between a message's header read
// and its delete, and the text storage seam runs out at chosen points.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "formats/stored/stored_steps.h"
#include "console/printlist.h"
#include "runtime/runerror.h"
#include "console/session.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "runtime/host.h"
#include "purge/area.h"
#include "purge/area_files.h"
#include "formats/stored/stored_messages.h"
#include "run/driver.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/forwarding_host.h"
#include "support/inprocess_run.h"

namespace {

using vf::host::Call;
using vftest::area_end;
using vftest::area_heading;
using vftest::deletion;
using vftest::put_message;
using vftest::tree;

// The real host, except that `action` runs once just after the first read
// from a descriptor open on the file that `path` names now: for a message,
// after its header was read and before it is deleted.
class AfterReadOf final : public vf::host::ForwardingHost {
 public:
  AfterReadOf(const std::string& path, std::function<void()> action) : action_(std::move(action)) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) ADD_FAILURE() << "no file " << path;
    device_ = st.st_dev;
    inode_ = st.st_ino;
  }
  bool fired() const { return fired_; }

  ssize_t read(int fd, void* buffer, size_t count) override {
    const ssize_t got = inner_.read(fd, buffer, count);
    const int error = errno;
    struct stat st;
    if (!fired_ && ::fstat(fd, &st) == 0 && st.st_dev == device_ && st.st_ino == inode_) {
      fired_ = true;
      action_();
    }
    errno = error;
    return got;
  }

 private:
  std::function<void()> action_;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  bool fired_ = false;
};

struct ChangeBeforeDelete {
  const char* what;
  std::function<void(const std::string& path)> change;
  uint16_t error;
  const char* message;
  const char* why;  // the reason the line on standard error gives
};

// Only the file whose header was read may be deleted; a path that names
// another file by then, or none, or a file now read-only, ends the run.
TEST(DeleteGuard, TheFileDeletedIsTheFileWhoseHeaderWasRead) {
  const std::string replacement = vftest::message_file("John Smith", "A new message.\r");
  const ChangeBeforeDelete changes[] = {
      {"replaced by another file",
       [&](const std::string& path) {
         vftest::write_file(path + ".new", replacement);
         ASSERT_EQ(std::rename((path + ".new").c_str(), path.c_str()), 0);
       },
       vf::kErrorFileNotFound, "File not found", "it is no longer the file whose header was read"},
      {"removed", [](const std::string& path) { ASSERT_EQ(unlink(path.c_str()), 0); },
       vf::kErrorFileNotFound, "File not found", "No such file or directory"},
      {"made read-only", [](const std::string& path) { ASSERT_EQ(chmod(path.c_str(), 0444), 0); },
       vf::kErrorPathFileAccess, "Path/File access error", "it is read-only"},
  };
  for (const ChangeBeforeDelete& change : changes) {
    SCOPED_TRACE(change.what);
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "a");
    put_message(dir / "a", "17.MSG", "John Smith");
    put_message(dir / "a", "18.MSG", "Jane Doe");
    const std::string path = dir / "a/17.MSG";

    std::map<std::string, std::string> expected;  // as the change leaves it
    AfterReadOf host(path, [&] {
      change.change(path);
      expected = tree(dir.path());
    });
    vftest::Run run;
    {
      vf::host::ScopedHost scoped(host);
      run = vftest::run_here(dir.path());
    }
    EXPECT_TRUE(host.fired());
    const std::string head = area_heading("A\\");
    ASSERT_GE(run.out.size(), head.size());
    EXPECT_EQ(run.out.substr(0, head.size()), head);
    EXPECT_TRUE(vftest::report_matches(run.out.substr(head.size()), change.message, 0))
        << run.out.substr(head.size());
    EXPECT_EQ(run.out.substr(head.size()),
              vf::format_report(change.error, vf::StoredStep::DeleteMessage));
    EXPECT_EQ(run.status, change.error);
    EXPECT_EQ(run.err, "vornafel: cannot delete " + path + ": " + change.why + "\n");
    EXPECT_EQ(tree(dir.path()), expected);  // nothing removed after the change
    if (std::string(change.what) == "replaced by another file") {
      EXPECT_EQ(vftest::read_file(path), replacement);
    }
  }
}

// Exhausted text storage is reported at the step that was making a text:
// line 1090 for the sender check, line 0 for the message number reading.
TEST(TextStorage, ExhaustedInTheScanIsReportedAtTheFailingStep) {
  std::map<vf::Step, std::string> reports;
  const vf::Step watched[] = {vf::StoredStep::MessageNumber, vf::Step::SenderCheck};
  bool completed = false;
  for (uint64_t n = 1; n < 2000 && !completed; ++n) {
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "a");
    put_message(dir / "a", "17.MSG", "John Smith");

    vf::text_storage_fail_at(n);
    const vftest::Run run = vftest::run_here(dir.path());
    vf::text_storage_fail_at(0);
    completed = run.status == 0;
    for (vf::Step step : watched) {
      const std::string report = vf::format_report(vf::kErrorOutOfStringSpace, step);
      if (run.out.size() >= report.size() && run.out.ends_with(report))
        reports[step] = run.out.substr(run.out.size() - report.size());
    }
  }
  EXPECT_TRUE(completed) << "every run ran out of text storage";
  ASSERT_EQ(reports.count(vf::Step::SenderCheck), 1u);
  ASSERT_EQ(reports.count(vf::StoredStep::MessageNumber), 1u);
  EXPECT_TRUE(vftest::report_matches(reports[vf::Step::SenderCheck], "Out of string space", 1090));
  EXPECT_TRUE(vftest::report_matches(reports[vf::StoredStep::MessageNumber], "Out of string space", 0));
}

// Host calls made by one run over an area of `numbered` messages (every
// other one from a listed sender) beside 5 files without a message number.
std::map<Call, uint64_t> host_calls_for(int numbered) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "a");
  for (const char* name : {"A.MSG", "B.MSG", "0.MSG", "-1.MSG", "ABC.MSG"})
    put_message(dir / "a", name, "John Smith");
  for (int n = 1; n <= numbered; ++n)
    put_message(dir / "a", std::to_string(n) + ".MSG", n % 2 ? "John Smith" : "Jane Doe");

  vf::host::FaultHost counter;
  {
    vf::host::ScopedHost scoped(counter);
    EXPECT_EQ(vftest::run_here(dir.path()).status, 0);
  }
  std::map<Call, uint64_t> calls;
  for (size_t k = 0; k < static_cast<size_t>(Call::Count_); ++k)
    calls[static_cast<Call>(k)] = counter.calls(static_cast<Call>(k));
  return calls;
}

// A numbered message costs one open, one status, one read and one close,
// plus the lock test and a rename, a status and an unlink when it is
// deleted; a file without a message number is never opened.
TEST(ScanCost, EachMessageIsOpenedReadAndClosedOnce) {
  const auto none = host_calls_for(0);
  const auto some = host_calls_for(40);
  auto added = [&](Call kind) { return some.at(kind) - none.at(kind); };
  EXPECT_EQ(added(Call::Read), 40u);
  EXPECT_EQ(added(Call::Close), 40u);
  EXPECT_EQ(added(Call::UnlinkAt), 20u);
  EXPECT_EQ(added(Call::Write), 0u);
  EXPECT_EQ(none.at(Call::UnlinkAt), 0u);
  EXPECT_EQ(added(Call::OpenAt), 40u);
  EXPECT_EQ(added(Call::Statx), 60u);
  EXPECT_EQ(added(Call::LockTest), 20u);
  EXPECT_EQ(added(Call::RenameAt), 20u);
  EXPECT_EQ(added(Call::Fstat) + added(Call::FstatAt), 0u);
}

// The real host, except that all the messages of area `area` are removed
// just before the first message is opened, after the listing; counts the
// blocks of directory entries read.
class VanishAfterListing final : public vf::host::ForwardingHost {
 public:
  explicit VanishAfterListing(std::string area) : area_(std::move(area)) {}
  uint64_t listing_reads = 0;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    if (!vanished_ && std::string_view(path).ends_with(".MSG")) {
      vanished_ = true;
      for (const std::string& name : vftest::list_dir(area_))
        EXPECT_EQ(unlink((area_ + "/" + name).c_str()), 0);
    }
    return inner_.openat(dirfd, path, flags, mode);
  }
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    ++listing_reads;
    return inner_.getdents(fd, buffer, size);
  }

 private:
  std::string area_;
  bool vanished_ = false;
};

// A name listed but gone when its turn comes is simply not there: it costs
// no listing of the directory, however many there are.
TEST(ScanCost, VanishedNamesCostNoFurtherListing) {
  const auto listing_reads_for = [](int vanished) {
    vftest::TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
    vftest::make_dir(dir / "a");
    for (int n = 1; n <= vanished; ++n)
      put_message(dir / "a", std::to_string(n) + ".MSG", n % 2 ? "John Smith" : "Jane Doe");
    VanishAfterListing host(dir / "a");
    vftest::Run run;
    {
      vf::host::ScopedHost scoped(host);
      run = vftest::run_here(dir.path());
    }
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, area_heading("A\\") + area_end() + vftest::area_total(0, "A\\") +
                           vftest::grand_total(0));
    return host.listing_reads;
  };
  EXPECT_EQ(listing_reads_for(200), listing_reads_for(2));
}

// Report-only scans count and print what would go, and leave every file.
TEST(ReportOnly, CountsAndReportsButDeletesNothing) {
  vftest::TempDir dir;
  vftest::make_dir(dir / "a");
  put_message(dir / "a", "17.MSG", "John Smith");
  put_message(dir / "a", "18.MSG", "Jane Doe");
  const auto before = tree(dir.path());

  std::string out;
  vf::Tally tally;
  {
    vftest::InDirectory cwd(dir.path());
    vf::reset_file_services();
    vf::ConsoleSetup setup;
    setup.capture = &out;
    vf::console_start(setup);
    const vf::SenderNames names(std::vector<vf::Text>{"JOHN SMITH"});
    const vf::Text area = "A\\";
    vf::StoredMessageArea stored(area);
    vf::scan_area(stored, area, names, tally, vf::ScanMode::ReportOnly);
    vf::flush_output();
    vf::console_end();
    vf::reset_file_services();
  }
  EXPECT_EQ(out, area_heading("A\\") + deletion(17, "John Smith") + area_end());
  EXPECT_EQ(tally.area_deletions, 1);
  EXPECT_EQ(tally.grand_total, 1u);
  EXPECT_EQ(tree(dir.path()), before);
}

}  // namespace

namespace {

// Running out of handles says nothing about the message: the run ends with
// "Too many files" instead of passing a listed sender's message over and
// reporting success.
TEST(OutOfHandles, EndsTheRunInsteadOfPassingTheMessageOver) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
  vftest::make_dir(dir / "a");
  put_message(dir / "a", "17.MSG", "John Smith");

  // The opens of a run: the configuration, the area's directory, then the message.
  vf::host::FaultHost counter;
  {
    vf::host::ScopedHost scoped(counter);
    ASSERT_EQ(vftest::run_here(dir.path()).status, 0);
  }
  vftest::TempDir again;
  vftest::write_file(again / "VORNAFEL.CFG", "PATH:a\r\nNAME:John Smith\r\n");
  vftest::make_dir(again / "a");
  put_message(again / "a", "17.MSG", "John Smith");
  const uint64_t opens = counter.calls(Call::OpenAt);

  vf::host::FaultHost fault;
  fault.fail_call(Call::OpenAt, opens, EMFILE);  // the last open: the message's
  vftest::Run run;
  {
    vf::host::ScopedHost scoped(fault);
    run = vftest::run_here(again.path());
  }
  EXPECT_EQ(run.status, vf::kErrorTooManyFiles);
  EXPECT_EQ(run.out,
            area_heading("A\\") + vf::format_report(vf::kErrorTooManyFiles, vf::StoredStep::OpenMessage));
  EXPECT_EQ(run.err, "vornafel: cannot open " + again / "a/17.MSG" + ": Too many open files\n");
  EXPECT_TRUE(vftest::exists(again / "a/17.MSG"));
  EXPECT_EQ(vf::error_message(vf::kErrorTooManyFiles), std::string("Too many files"));
}

}  // namespace
