// A Squish base packed by a maintenance tool between the purge's scan and
// its lock: in the test process, the pack made through the host seam at the
// step it means. Nothing is written to the old files nor to the new ones;
// the next base is purged.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "formats/squish/squish_steps.h"
#include "runtime/diagnostics.h"
#include "runtime/host.h"
#include "runtime/runerror.h"
#include "squish_image.h"
#include "squish_small_base.h"
#include "support/before_step.h"
#include "support/expected_lines.h"
#include "support/harness.h"
#include "support/inprocess_run.h"
#include "support/lock_holder.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::BeforeStep;
using vftest::TempDir;
using sqtest::small::small_spec;
using sqtest::small::put_base;
using sqtest::small::purged;
using sqtest::small::purged_report;

// A pack's new files renamed over the base's after the scan, before the
// first deletion opens them for writing or while the lock is taken: nothing
// is written to the old files (kept through links) nor to the new ones.
TEST(SquishPack, FilesReplacedAfterTheScanAreNeverWritten) {
  const struct {
    vf::Step step;
    const char* line;
  } cases[] = {
      {vf::SquishStep::OpenForWriting,
       "its files were replaced before the first deletion; nothing written"},
      {vf::SquishStep::Lock, "its files were replaced (packed?); nothing more written"},
  };
  const sqtest::Image base = sqtest::write(small_spec());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TempDir dir;
    vftest::write_file(dir / "VORNAFEL.CFG", "SQUISH:ECHO\r\nSQUISH:GOOD\r\nNAME:John Smith\r\n");
    put_base(dir / "echo");
    put_base(dir / "good");
    BeforeStep pack(c.step, [&] {
      for (const char* ext : {".sqd", ".sqi"}) {
        const std::string path = dir / (std::string("echo") + ext);
        ASSERT_EQ(link(path.c_str(), (dir / (std::string("old") + ext)).c_str()), 0);
        vftest::write_file(dir / (std::string("new") + ext), ext[3] == 'd' ? base.sqd : base.sqi);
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
    EXPECT_EQ(err, std::string("vornafel: Squish base ECHO: ") + c.line + "\n");
    EXPECT_EQ(out, area_heading("ECHO") + area_end() + area_total(0, "ECHO") +
                       purged_report("GOOD") + grand_total(2));
    for (const char* stem : {"old", "echo"}) {
      EXPECT_EQ(vftest::read_file(dir / (std::string(stem) + ".sqd")), base.sqd) << stem;
      EXPECT_EQ(vftest::read_file(dir / (std::string(stem) + ".sqi")), base.sqi) << stem;
    }
    EXPECT_TRUE(vftest::another_process_gets_lock({dir / "old.sqd"}));
    EXPECT_EQ(vftest::read_file(dir / "good.sqd"), purged().sqd);
  }
}

}  // namespace
