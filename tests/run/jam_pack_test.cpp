// A JAM base packed by a maintenance tool between the purge's scan and its
// lock, rewritten in place or cut short while it is read: in the test
// process, the tool's work done through the host seam at the step it means.
// Nothing is written to a file the scan did not read; the next base is purged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "formats/jam/jam_base.h"
#include "purge/jam_image.h"
#include "purge/jam_write_order.h"
#include "run/jam_small_base.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "support/before_step.h"
#include "support/expected_lines.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::JamImage;
using vftest::BeforeStep;
using vftest::TempDir;

using vftest::small_jam::small_base;
using vftest::small_jam::kSmallBaseListed;
using vftest::small_jam::put_base;
using vftest::small_jam::report_of_bad_then_good;

// A maintenance tool's pack, as the purge meets it: new files with the same
// bytes renamed over the base's .jhr and .jdx once it has scanned them,
// before its first deletion opens them for writing or once they are open and
// the lock is being taken. Nothing is written to the old files (kept here
// through links) nor to the new ones; the next base is purged.
TEST(JamHostile, FilesReplacedAfterTheScanAreNeverWritten) {
  const struct {
    vf::Step step;
    const char* line;
  } cases[] = {
      {vf::Step::OpenForWriting, "its files were replaced before the first deletion; nothing written"},
      {vf::Step::Lock, "its files were replaced (packed?); nothing more written"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:ECHO\r\nJAM:GOOD\r\nNAME:John Smith\r\n");
    put_base(dir / "echo", small_base());
    put_base(dir / "good", small_base());
    const JamImage base = small_base();
    BeforeStep pack(c.step, [&] {
      for (const char* ext : {".jhr", ".jdx"}) {
        const std::string path = dir / (std::string("echo") + ext);
        ASSERT_EQ(link(path.c_str(), (dir / (std::string("old") + ext)).c_str()), 0);
        vftest::write_file(dir / (std::string("new") + ext), ext[2] == 'h' ? base.jhr : base.jdx);
        ASSERT_EQ(rename((dir / (std::string("new") + ext)).c_str(), path.c_str()), 0);
      }
    });
    std::string out, err;
    int status;
    {
      vf::host::ScopedHost installed(pack);
      status = vftest::run_capturing(dir.path(), out, &err);
    }
    EXPECT_EQ(status, vf::kExitProblems);
    EXPECT_EQ(err, std::string("vornafel: JAM base ECHO: ") + c.line + "\n");
    EXPECT_EQ(out, area_heading("ECHO") + area_end() + area_total(0, "ECHO") + area_heading("GOOD") +
                       deletion(1, "John Smith") + deletion(3, "john smith") + area_end() +
                       area_total(2, "GOOD") + grand_total(2));
    for (const char* stem : {"old", "echo"}) {
      EXPECT_EQ(vftest::read_file(dir / (std::string(stem) + ".jhr")), base.jhr) << stem;
      EXPECT_EQ(vftest::read_file(dir / (std::string(stem) + ".jdx")), base.jdx) << stem;
    }
    EXPECT_TRUE(vftest::another_process_gets_lock({dir / "old.jhr"}));
    EXPECT_EQ(vftest::read_file(dir / "good.jhr"),
              vftest::purged_reference(base, kSmallBaseListed).jhr);
  }
}

// A tool that rewrites the base in place (no rename) after the scan, before
// the lock is had: what is deleted is judged on the base as the lock finds
// it. Packed empty, nothing is written at all; with the first message's
// sender changed, only the other listed message goes.
TEST(JamHostile, ABaseRewrittenInPlaceIsJudgedAsTheLockFindsIt) {
  JamImage packed = small_base();
  packed.jhr.resize(1024);
  packed.jdx.clear();
  vftest::put32(packed.jhr, vf::jam::kModCounterAt, 11);
  JamImage renamed = small_base();
  const size_t at = renamed.jhr.find("John Smith");
  renamed.jhr.replace(at, 10, "Jane Smyth");
  const struct {
    const char* what;
    JamImage rewritten;
    std::vector<bool> deleted;  // what goes of the rewritten base
    std::string lines;
    int count;
  } cases[] = {
      {"packed empty", packed, {}, "", 0},
      {"a sender changed", renamed, {false, false, true, false}, deletion(3, "john smith"), 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "JAM:ECHO\r\nNAME:John Smith\r\n");
    put_base(dir / "echo", small_base());
    BeforeStep rewrite(vf::Step::Lock, [&] {  // the same files, truncated and written again
      vftest::write_file(dir / "echo.jhr", c.rewritten.jhr);
      vftest::write_file(dir / "echo.jdx", c.rewritten.jdx);
    });
    std::string out, err;
    int status;
    {
      vf::host::ScopedHost installed(rewrite);
      status = vftest::run_capturing(dir.path(), out, &err);
    }
    EXPECT_EQ(status, 0) << err;
    EXPECT_EQ(err, "");
    EXPECT_EQ(out, area_heading("ECHO") + c.lines + area_end() + area_total(c.count, "ECHO") +
                       grand_total(c.count));
    const JamImage expected = vftest::purged_reference(c.rewritten, c.deleted);
    EXPECT_EQ(vftest::read_file(dir / "echo.jhr"), expected.jhr);
    EXPECT_EQ(vftest::read_file(dir / "echo.jdx"), expected.jdx);
  }
}

// Before the first positioned read of the run, runs `action` once: the
// base's sizes have been taken, none of its bytes read.
class BeforeFirstRead final : public vf::host::ForwardingHost {
 public:
  explicit BeforeFirstRead(std::function<void()> action) : action_(action) {}

 private:
  ssize_t pass(const Passing& call, Make make) override {
    if (action_ && call.kind == vf::host::Call::PRead) {
      auto action = std::move(action_);
      action_ = nullptr;
      action();
    }
    return make();
  }
  std::function<void()> action_;
};

// A .jhr cut short after its size was taken, as a tool truncating the base
// in place would: the headers past the cut are never read as zeros or taken
// from elsewhere. Nothing is written to that base, one line tells it, and
// the next base is purged.
TEST(JamHostile, AHeaderFileCutShortWhileItIsReadIsNeverWritten) {
  TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "JAM:ECHO\r\nJAM:GOOD\r\nNAME:John Smith\r\n");
  put_base(dir / "echo", small_base());
  put_base(dir / "good", small_base());
  const std::string cut = small_base().jhr.substr(0, 1100);  // the fixed header and a little
  BeforeFirstRead truncate([&] { ASSERT_EQ(::truncate((dir / "echo.jhr").c_str(), 1100), 0); });
  std::string out, err;
  int status;
  {
    vf::host::ScopedHost installed(truncate);
    status = vftest::run_capturing(dir.path(), out, &err);
  }
  EXPECT_EQ(status, vf::kExitProblems);
  EXPECT_EQ(err, "vornafel: JAM base ECHO: a file grew shorter while it was read\n");
  EXPECT_EQ(out, report_of_bad_then_good("ECHO", "GOOD"));
  EXPECT_EQ(vftest::read_file(dir / "echo.jhr"), cut);
  EXPECT_EQ(vftest::read_file(dir / "echo.jdx"), small_base().jdx);
  EXPECT_EQ(vftest::read_file(dir / "good.jhr"),
            vftest::purged_reference(small_base(), kSmallBaseListed).jhr);
}

}  // namespace
