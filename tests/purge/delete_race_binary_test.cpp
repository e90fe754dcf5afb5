// A private name that an interrupted run left in an area, met by the next
// run of the built program: told of and left alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::put_message;

// A run killed between the rename and the unlink leaves the private name:
// the next run tells of it and leaves it alone.
TEST(DeleteRace, APrivateNameLeftByAnInterruptedRunIsReportedNeverDeleted) {
  vftest::TempDir dir;
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:A\r\nNAME:Spammer\r\n");
  vftest::make_dir(dir / "A");
  const std::string left = ".vornafel-4242-7-5.MSG";
  put_message(dir / "A", left, "Spammer");
  put_message(dir / "A", "7.MSG", "Spammer");
  const std::string content = vftest::read_file(dir / ("A/" + left));

  const vftest::RunResult run = vftest::run_vornafel(dir.path());
  EXPECT_EQ(run.status, 3);
  EXPECT_EQ(run.out, area_heading("A\\") + deletion(7, "Spammer") + area_end() +
                         area_total(1, "A\\") + grand_total(1));
  EXPECT_EQ(vftest::list_dir(dir / "A"), std::vector<std::string>{left});
  EXPECT_EQ(vftest::read_file(dir / ("A/" + left)), content);
  EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
  EXPECT_NE(run.err.find("A\\" + left), std::string::npos) << run.err;
}

}  // namespace
