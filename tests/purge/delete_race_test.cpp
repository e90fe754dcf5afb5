// A writer that renames files in an area while the purge deletes a message
// there: the file deleted is always the one whose header was read, never
// the unlisted message the writer put in its place.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "formats/stored/stored_steps.h"
#include "runtime/runerror.h"
#include "purge/area_files.h"
#include "runtime/host.h"
#include "support/expected_lines.h"
#include "support/fault_host.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"

namespace {

using vf::host::Call;
using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::put_message;
using Tree = std::map<std::string, std::string>;

// Runs `action` just before the `nth` host call of `kind` (Call::Count_: of
// any kind it watches) that the delete step makes; once.
class DuringDelete final : public vf::host::ForwardingHost {
 public:
  void before(Call kind, int nth, std::function<void()> action) {
    rules_.push_back({kind, nth, std::move(action)});
  }

 private:
  struct Rule {
    Call kind;
    int nth;
    std::function<void()> action;
  };
  // The calls counted: those that look up, open, rename or unlink an entry,
  // and the listing.
  static bool watched(Call kind) {
    return kind == Call::OpenAt || kind == Call::FstatAt || kind == Call::Statx ||
           kind == Call::RenameAt || kind == Call::UnlinkAt || kind == Call::GetDents;
  }
  ssize_t pass(const Passing& call, Make make) override {
    if (watched(call.kind)) hook(call.kind);
    return make();
  }
  void hook(Call kind) {
    if (vf::current_step() != vf::StoredStep::DeleteMessage) return;
    ++count_[Call::Count_];
    ++count_[kind];
    for (Rule& rule : rules_) {
      if (rule.action && count_[rule.kind] == rule.nth) {
        auto action = std::move(rule.action);
        rule.action = nullptr;
        action();
      }
    }
  }
  std::vector<Rule> rules_;
  std::map<Call, int> count_;
};

// Area A: 5.MSG from the listed sender, 6.MSG from another; beside them
// U.TMP, a message from another sender that no search lists, which the
// writer renames over 5.MSG.
struct Area {
  vftest::TempDir dir;
  std::string a = dir / "A";
  const std::string unlisted = vftest::message_file("Jane Doe", "Not spam.\r");
  Area() {
    vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:Spammer\r\n");
    vftest::make_dir(a);
    put_message(a, "5.MSG", "Spammer");
    put_message(a, "6.MSG", "Jane Doe");
    vftest::write_file(a + "/U.TMP", unlisted);
  }
  void swap_in_unlisted() const {
    ASSERT_EQ(std::rename((a + "/U.TMP").c_str(), (a + "/5.MSG").c_str()), 0);
  }
  // The area as the swap leaves it.
  Tree after_swap() const {
    Tree tree = vftest::tree(dir.path());
    tree["A/5.MSG"] = tree.at("A/U.TMP");
    tree.erase("A/U.TMP");
    return tree;
  }
};

std::vector<std::string> private_names(const std::string& area) {
  std::vector<std::string> names;
  for (const std::string& name : vftest::list_dir(area))
    if (name.starts_with(".vornafel-")) names.push_back(name);
  return names;
}

vftest::Run run_with(vf::host::Host& host, const std::string& dir) {
  vf::host::ScopedHost scoped(host);
  return vftest::run_here(dir);
}

TEST(DeleteRace, TheUnlistedMessageSwappedInIsNeverDeleted) {
  const struct {
    const char* when;
    Call kind;  // the swap comes just before the first call of this kind in the delete step
    bool listed_deleted;  // the listed message was out of the way when the swap came
  } cases[] = {
      {"before the delete's first call", Call::Count_, false},
      {"between the rename and the unlink", Call::UnlinkAt, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.when);
    Area area;
    const Tree expected = area.after_swap();
    DuringDelete host;
    host.before(c.kind, 1, [&] { area.swap_in_unlisted(); });
    const vftest::Run run = run_with(host, area.dir.path());

    ASSERT_TRUE(vftest::exists(area.a + "/5.MSG")) << "the unlisted message was deleted";
    EXPECT_EQ(vftest::read_file(area.a + "/5.MSG"), area.unlisted);
    EXPECT_EQ(vftest::tree(area.dir.path()), expected);
    if (c.listed_deleted) {
      EXPECT_EQ(run.err, "");
      EXPECT_EQ(run.status, 0);
      EXPECT_EQ(run.out, area_heading("A\\") + deletion(5, "Spammer") + area_end() +
                             area_total(1, "A\\") + grand_total(1));
    } else {
      EXPECT_EQ(run.err, "vornafel: cannot delete " + area.a +
                             "/5.MSG: it is no longer the file whose header was read\n");
      EXPECT_EQ(run.status, vf::kErrorFileNotFound);
      EXPECT_EQ(run.out, area_heading("A\\") +
                             vf::format_report(vf::kErrorFileNotFound, vf::StoredStep::DeleteMessage));
    }
  }
}

// The swapped-in file cannot go back: a new 5.MSG took its name. Both are
// kept, one line tells where, and the run goes on to finish with problems.
TEST(DeleteRace, ANewMessageWhereTheSwappedOneMustGoBackKeepsBoth) {
  Area area;
  const std::string newer = vftest::message_file("Newcomer", "Just arrived.\r");
  DuringDelete host;
  host.before(Call::Count_, 1, [&] { area.swap_in_unlisted(); });
  host.before(Call::RenameAt, 2, [&] { vftest::write_file(area.a + "/5.MSG", newer); });
  const vftest::Run run = run_with(host, area.dir.path());

  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, area_heading("A\\") + area_end() + area_total(0, "A\\") + grand_total(0));
  const std::vector<std::string> kept = private_names(area.a);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_NE(kept[0].find(std::to_string(getpid())), std::string::npos) << kept[0];
  EXPECT_EQ(vftest::read_file(area.a + "/" + kept[0]), area.unlisted);
  EXPECT_EQ(vftest::read_file(area.a + "/5.MSG"), newer);
  EXPECT_TRUE(vftest::exists(area.a + "/6.MSG"));
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("A\\5.MSG"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("A\\" + kept[0]), std::string::npos) << run.err;
}

// A file system that refuses a rename without replacing (EINVAL): the area
// is purged by the identity check and the unlink, as it is said once.
TEST(DeleteRace, WithoutNoReplaceRenamesTheAreaIsPurgedAfterACheckAndSaysSoOnce) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:Spammer\r\n");
  vftest::make_dir(dir / "A");
  put_message(dir / "A", "5.MSG", "Spammer");
  put_message(dir / "A", "6.MSG", "Spammer");
  std::string lines;
  for (const std::string& name : vftest::directory_order(dir / "A"))
    lines += deletion(std::stoi(name), "Spammer");

  vf::host::FaultHost fault;
  fault.fail_call(Call::RenameAt, 1, EINVAL);
  const vftest::Run run = run_with(fault, dir.path());
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, area_heading("A\\") + lines + area_end() + area_total(2, "A\\") +
                         grand_total(2));
  EXPECT_TRUE(vftest::list_dir(dir / "A").empty());
  EXPECT_EQ(fault.calls(Call::RenameAt), 1u);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("A\\"), std::string::npos) << run.err;
}

// A fatal signal that comes while the message is set aside under its private
// name waits until the delete is done: the run then ends of that signal,
// with the listed message gone and nothing left under a private name.
TEST(DeleteRace, AFatalSignalWaitsUntilTheMessageSetAsideIsDeleted) {
  for (const Call kind : {Call::Statx, Call::UnlinkAt}) {
    SCOPED_TRACE(vf::host::call_name(kind));
    Area area;
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      DuringDelete host;
      host.before(kind, 1, [] { raise(SIGTERM); });
      run_with(host, area.dir.path());
      _exit(0);  // not reached when the signal ends the run
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "status " << status;
    EXPECT_FALSE(vftest::exists(area.a + "/5.MSG")) << "the listed message is still there";
    EXPECT_TRUE(vftest::exists(area.a + "/6.MSG"));
    EXPECT_EQ(private_names(area.a), std::vector<std::string>{});
  }
}

}  // namespace
