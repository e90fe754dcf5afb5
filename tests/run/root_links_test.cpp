// A root run and another user's symbolic links: a user who may write an
// area's parent directory swaps the area for a link to a directory of root's.
// Root follows no link it does not own, in any component of an area's path
// or a base's, its own links' targets by the same rule; nothing outside the
// configured areas is opened for writing, deleted or changed.
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "purge/area_files.h"
#include "purge/jam_image.h"
#include "support/expected_lines.h"
#include "support/harness.h"

namespace {

using vftest::area_end;
using vftest::area_heading;
using vftest::area_total;
using vftest::deletion;
using vftest::grand_total;
using vftest::no_files;
using vftest::TempDir;

constexpr uid_t kNobody = 65534;

// The tree a root run must never touch: a root-only directory with a listed
// sender's message and a JAM base of one listed message.
struct Secret {
  explicit Secret(const TempDir& dir) : path(dir / "secret") {
    vftest::make_dir(path);
    chmod(path.c_str(), 0700);
    vftest::put_message(path, "1.MSG", "Spammer");
    vftest::JamImage image(1, 0, 1);
    image.add_sender("Spammer", 0x01000000);
    vftest::write_file(path + "/BASE.jhr", image.jhr);
    vftest::write_file(path + "/BASE.jdx", image.jdx);
    vftest::write_file(path + "/BASE.jdt", "");
    vftest::write_file(path + "/BASE.jlr", "");
    before = vftest::tree(path);
  }
  std::string path;
  std::map<std::string, std::string> before;
};

void symlink_owned_by(const std::string& target, const std::string& link, uid_t owner) {
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0) << link;
  ASSERT_EQ(lchown(link.c_str(), owner, owner), 0) << link;
}

std::string refusal(const std::string& kind, const std::string& entry, const std::string& link) {
  return "vornafel: " + kind + " " + entry + ": " + link +
         " is a symbolic link owned by nobody; root does not follow it (run vornafel as nobody)\n";
}

TEST(RootLinks, AnotherUsersLinkIsNeverFollowedAndRootsOwnAre) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
  TempDir dir;
  const Secret secret(dir);
  vftest::make_dir(dir / "spool");
  ASSERT_EQ(chown((dir / "spool").c_str(), kNobody, kNobody), 0);
  vftest::make_dir(dir / "mine");
  vftest::put_message(dir / "mine", "1.MSG", "Spammer");
  // nobody's links, each in a different component: the area itself, the
  // base's directory, and a component of root's own link's target.
  symlink_owned_by(secret.path, dir / "spool/echo", kNobody);
  symlink_owned_by(secret.path, dir / "spool/jam", kNobody);
  symlink_owned_by(dir / "spool/echo", dir / "via", 0);
  symlink_owned_by(dir / "mine", dir / "rootlink", 0);
  vftest::write_file(dir / "VORNAFEL.CFG",
                     "PATH:spool/echo\r\nJAM:spool/jam/BASE\r\nPATH:via\r\nPATH:rootlink\r\n"
                     "NAME:Spammer\r\n");

  const vftest::RunResult r = vftest::run_vornafel(dir.path());
  EXPECT_EQ(r.out, area_heading("SPOOL/ECHO\\") + no_files() + area_total(0, "SPOOL/ECHO\\") +
                       area_heading("SPOOL/JAM/BASE") + no_files() +
                       area_total(0, "SPOOL/JAM/BASE") + area_heading("VIA\\") + no_files() +
                       area_total(0, "VIA\\") + area_heading("ROOTLINK\\") +
                       deletion(1, "Spammer") + area_end() + area_total(1, "ROOTLINK\\") +
                       grand_total(1));
  EXPECT_EQ(r.err, refusal("area", "SPOOL/ECHO\\", dir / "spool/echo") +
                       refusal("JAM base", "SPOOL/JAM/BASE", dir / "spool/jam") +
                       refusal("area", "VIA\\", dir / "spool/echo"));
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(vftest::tree(secret.path), secret.before);
  EXPECT_FALSE(vftest::exists(dir / "mine/1.MSG")) << "root's own link was not followed";
}

// A child, as nobody, that exchanges dir/spool/echo between a directory and
// its own link to the secret `swaps` times, then ends.
pid_t start_swapping(const TempDir& dir, const std::string& secret, int swaps) {
  const pid_t pid = fork();
  if (pid != 0) return pid;
  if (setresgid(kNobody, kNobody, kNobody) != 0 || setresuid(kNobody, kNobody, kNobody) != 0)
    _exit(1);
  const std::string echo = dir / "spool/echo";
  const std::string other = dir / "spool/other";
  if (symlink(secret.c_str(), other.c_str()) != 0) _exit(2);
  for (int i = 0; i < swaps; ++i) {
    if (renameat2(AT_FDCWD, echo.c_str(), AT_FDCWD, other.c_str(), RENAME_EXCHANGE) != 0) _exit(3);
    usleep(1000);
  }
  _exit(0);
}

// Every system call strace saw that opens for writing, deletes or renames
// something under `secret`.
std::vector<std::string> touches_of(const std::string& log, const std::string& secret) {
  std::vector<std::string> found;
  const std::regex writing("(O_WRONLY|O_RDWR|O_CREAT|O_TRUNC|unlinkat|renameat)");
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    at = end + 1;
    if (line.find(secret) != std::string::npos && std::regex_search(line, writing))
      found.push_back(line);
  }
  return found;
}

TEST(RootLinks, AnAreaSwappedWithALinkOverAndOverNeverLetsTheRunOutside) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root: the rule is root's";
  if (access("/usr/bin/strace", X_OK) != 0) GTEST_SKIP() << "needs strace";
  TempDir dir;
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);  // nobody may reach the spool
  const Secret secret(dir);
  vftest::make_dir(dir / "spool");
  ASSERT_EQ(chown((dir / "spool").c_str(), kNobody, kNobody), 0);
  vftest::make_dir(dir / "spool/echo");
  for (int n = 1; n <= 20; ++n)
    vftest::put_message(dir / "spool/echo", std::to_string(n) + ".MSG", n % 2 ? "Spammer" : "Friend");
  ASSERT_EQ(chown((dir / "spool/echo").c_str(), kNobody, kNobody), 0);
  vftest::write_file(dir / "VORNAFEL.CFG", "PATH:spool/echo\r\nJAM:spool/echo/BASE\r\nNAME:Spammer\r\n");

  constexpr int kSwaps = 1000;
  const pid_t swapper = start_swapping(dir, secret.path, kSwaps);
  int runs = 0;
  std::string log;
  int status = 0;
  for (; waitpid(swapper, &status, WNOHANG) == 0; ++runs) {
    const vftest::RunResult r = vftest::run_vornafel(
        dir.path(), {}, "/dev/null", [&] {
          const std::string trace = dir / "trace";
          if (chdir(dir.path().c_str()) != 0) return false;
          execl("/usr/bin/strace", "strace", "-f", "-qq", "-y", "-o", trace.c_str(), "-e",
                "trace=openat,open,unlinkat,unlink,renameat2,rename,truncate,ftruncate",
                VORNAFEL_BINARY, static_cast<char*>(nullptr));
          return false;
        });
    EXPECT_NE(r.status, 126) << r.err;
    log += vftest::read_file(dir / "trace");
  }
  std::printf("%d runs while the area was swapped %d times\n", runs, kSwaps);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the swaps failed";
  EXPECT_GT(runs, 0);
  EXPECT_NE(log.find("openat("), std::string::npos) << "strace saw nothing";
  EXPECT_EQ(touches_of(log, secret.path), std::vector<std::string>{});
  EXPECT_EQ(vftest::tree(secret.path), secret.before);
}

}  // namespace
