// How a sysop meets the file layer: DOS paths in VORNAFEL.CFG naming Linux
// directories and files of any case, through the built program.
#include <gtest/gtest.h>

#include "support/expected_lines.h"
#include "support/harness.h"

namespace vftest {
namespace {

std::string upper_dos_path(const std::string& host_path) {
  std::string path = "D:" + host_path;
  for (char& c : path) {
    if (c == '/') c = '\\';
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return path;
}

TEST(FileLayerThroughTheProgram, DosPathsReachMixedCaseDirectoriesAndFiles) {
  TempDir dir;
  make_dir(dir / "Mail");
  make_dir(dir / "Mail/Net");
  const std::string troll = message_file("Troll");
  const std::string friendly = message_file("Friend");
  write_file(dir / "Mail/Net/1.msg", troll);
  write_file(dir / "Mail/Net/2.MSG", troll);
  write_file(dir / "Mail/Net/2.msg", troll);          // a case twin: never listed
  write_file(dir / "Mail/Net/3.Msg", friendly);
  write_file(dir / "Mail/Net/12345.msg.bak", troll);  // not an 8.3 name: invisible
  write_file(dir / "Mail/Net/123456789.msg", troll);
  // The configuration names the area as DOS would, upper case and backslashes.
  const std::string area = upper_dos_path(dir / "Mail/Net");
  write_file(dir / "vornafel.cfg", "PATH:" + area + "\r\nNAME:Troll\r\n");

  RunResult run = run_vornafel(dir.path());
  const std::string path = area + "\\";
  const std::string head = area_heading(path);
  const std::string tail = area_end() + area_total(2, path) + grand_total(2);
  EXPECT_TRUE(run.out == head + deletion(1, "Troll") + deletion(2, "Troll") + tail ||
              run.out == head + deletion(2, "Troll") + deletion(1, "Troll") + tail)
      << run.out;
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(list_dir(dir / "Mail/Net"),
            (std::vector<std::string>{"12345.msg.bak", "123456789.msg", "2.msg", "3.Msg"}));
  EXPECT_EQ(read_file(dir / "Mail/Net/2.msg"), troll);
  EXPECT_EQ(read_file(dir / "Mail/Net/3.Msg"), friendly);
}

}  // namespace
}  // namespace vftest
