// Test helpers: temporary directories, files, and running the built binary.
#pragma once

#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace vftest {

// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& relative) const { return path_ + "/" + relative; }

 private:
  std::string path_;
};

void write_file(const std::string& path, const std::string& bytes);
std::string read_file(const std::string& path);
bool exists(const std::string& path);
void make_dir(const std::string& path);
// Names in a directory (without . and ..), sorted.
std::vector<std::string> list_dir(const std::string& path);

// A stored message: the 36-byte sender field (padded with NULs when shorter),
// the rest of the 190-byte header, then a body.
std::string message_file(const std::string& sender_field, const std::string& body = "Hello.\r");

struct RunResult {
  std::string out;  // standard output, byte for byte
  std::string err;  // standard error
  int status = -1;  // exit status, or 128 + signal
};

// Runs the built vornafel in `dir` with standard output and standard error on
// pipes and standard input from /dev/null (or from `stdin_path` when given).
// `in_child`, when given, runs in the child before it changes to `dir` (to
// lower a limit, change user, or mount); false from it ends the child with 126.
RunResult run_vornafel(const std::string& dir, const std::vector<std::string>& args = {},
                       const std::string& stdin_path = "/dev/null",
                       const std::function<bool()>& in_child = {});

// Whether runs as an unprivileged user can be made: the tests are not root,
// or setpriv is there to become nobody. When not, `why` says so.
bool can_run_unprivileged(std::string& why);

// As run_vornafel, as an unprivileged user: when the tests run as root,
// everything under `dir` is given to nobody (uid and gid 65534) and the
// program runs as nobody through setpriv. Call can_run_unprivileged first.
RunResult run_vornafel_unprivileged(const std::string& dir,
                                    const std::vector<std::string>& args = {});

// The built program where every user may run it: a copy in a directory of
// its own under /tmp, made once per test process and removed when it ends
// (the checkout's own directories may be closed to others: a clone under
// /root). Runs as another user start this copy.
const std::string& binary_for_any_user();

// As run_vornafel, as the user `uid` (group `gid`, no other groups), started
// as root; `dir` must be reachable for that user.
RunResult run_vornafel_as(const std::string& dir, uid_t uid, gid_t gid);

// The built vornafel started in `dir`, for a test that handles its standard
// output itself: standard input from `stdin_path`, standard output `out_fd`
// (or a pipe that finish_vornafel reads, when it is -1), standard error a
// pipe, no other descriptor. `arrange` runs in the child just before the
// program starts (to close a standard descriptor, for instance).
struct Started {
  pid_t pid = -1;
  int out = -1;  // the read end of the standard output pipe, or -1
  int err = -1;  // the read end of the standard error pipe
};
Started start_vornafel(const std::string& dir, const std::vector<std::string>& args = {},
                       int out_fd = -1, void (*arrange)() = nullptr,
                       const std::string& stdin_path = "/dev/null");
// Reads what is left of its pipes to their end and waits for it to end.
RunResult finish_vornafel(Started& started);

// The run-time error report line as the program prints it (with its CR LFs).
// The code address is matched by pattern in report_matches.
bool report_matches(const std::string& tail, const std::string& message, unsigned line);

}  // namespace vftest
