// The built program started with standard descriptors closed: no file it
// opens may take the number of one, or the report would be written into a
// message. Every message stays byte for byte as it was (but those a real run
// deletes), and a standard output that was closed is a report that could not
// be written: status 3. Without /dev/null to stand in for a closed
// descriptor, nothing is opened at all.
#include <fcntl.h>
#include <sched.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "run/standard_area.h"
#include "run/driver.h"
#include "run/standard_fds.h"
#include "support/expected_lines.h"
#include "support/forwarding_host.h"
#include "support/harness.h"
#include "support/inprocess_run.h"

namespace {

using vftest::TempDir;
using vftest::standard::kMessages;
using vftest::standard::make_area;

std::string full_report(const TempDir& dir, bool dry_run) {
  std::string killed;
  for (const std::string& name : vftest::directory_order(dir / "mail/echo"))
    for (const auto& m : kMessages)
      if (name == m.name && m.listed) killed += vftest::deletion(std::stoi(name), m.sender);
  return (dry_run ? vftest::line("Dry run: no message is deleted.") : "") +
         vftest::area_heading("MAIL\\ECHO\\") + killed + vftest::area_end() +
         vftest::area_total(2, "MAIL\\ECHO\\") + vftest::grand_total(2);
}

// The descriptors the child closes before the program starts, as bits.
int g_closing = 0;
void close_chosen() {
  for (int fd = 0; fd < 3; ++fd)
    if (g_closing & (1 << fd)) close(fd);
}

TEST(StandardDescriptors, ClosedOnesNeverReceiveTheReport) {
  const std::vector<int> closings = {0b011, 0b111, 0b001, 0b010, 0b100, 0b110};
  for (const bool dry_run : {false, true}) {
    for (const int closing : closings) {
      SCOPED_TRACE(std::string(dry_run ? "dry run" : "run") + ", closed:" +
                   (closing & 1 ? " 0" : "") + (closing & 2 ? " 1" : "") +
                   (closing & 4 ? " 2" : ""));
      TempDir dir;
      make_area(dir);
      const auto before = vftest::tree(dir.path());
      const std::string report = full_report(dir, dry_run);
      g_closing = closing;
      vftest::Started started = vftest::start_vornafel(
          dir.path(), dry_run ? std::vector<std::string>{"-n"} : std::vector<std::string>{}, -1,
          close_chosen);
      const vftest::RunResult run = vftest::finish_vornafel(started);

      auto expected = before;
      if (!dry_run)
        for (const auto& m : kMessages)
          if (m.listed) expected.erase(std::string("mail/echo/") + m.name);
      EXPECT_EQ(vftest::tree(dir.path()), expected);

      const bool out_closed = closing & 2;
      const bool err_closed = closing & 4;
      EXPECT_EQ(run.status, out_closed ? 3 : 0);
      EXPECT_EQ(run.out, out_closed ? "" : report);
      const std::string err =
          out_closed && !err_closed
              ? "vornafel: standard output: Bad file descriptor; the report is incomplete\n"
              : "";
      EXPECT_EQ(run.err, err);
    }
  }
}

// In a mount namespace of its own, /dev hidden under an empty tmpfs.
void close_input_without_dev_null() {
  if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
      mount("none", "/dev", "tmpfs", 0, nullptr) != 0)
    _exit(77);
  close(0);
}

TEST(StandardDescriptors, WithoutDevNullNothingIsOpened) {
  TempDir dir;
  make_area(dir);
  const auto before = vftest::tree(dir.path());
  const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  ASSERT_GE(watch, 0);
  ASSERT_GE(inotify_add_watch(watch, dir.path().c_str(), IN_OPEN), 0);
  for (const char* sub : {"mail", "mail/echo"})
    ASSERT_GE(inotify_add_watch(watch, (dir / sub).c_str(), IN_OPEN), 0);

  vftest::Started started = vftest::start_vornafel(dir.path(), {}, -1, close_input_without_dev_null);
  const vftest::RunResult run = vftest::finish_vornafel(started);
  if (run.status == 77) GTEST_SKIP() << "cannot make a mount namespace here";

  char events[4096];
  const ssize_t opened = read(watch, events, sizeof events);
  close(watch);
  EXPECT_EQ(run.status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err,
            "vornafel: /dev/null: No such file or directory (for the closed standard input); "
            "nothing was done\n");
  EXPECT_LT(opened, 0) << "something in the run's directory was opened";
  EXPECT_EQ(vftest::tree(dir.path()), before);
}

}  // namespace
