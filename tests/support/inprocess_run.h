// Whole runs of the program inside the test process, where the seams of the
// file layer and of text storage can reach them.
#pragma once

#include <dirent.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "console/session.h"
#include "run/driver.h"

namespace vftest {

// The current directory is `dir` for the lifetime of the object.
class InDirectory {
 public:
  explicit InDirectory(const std::string& dir) {
    if (!getcwd(previous_, sizeof previous_) || chdir(dir.c_str()) != 0)
      ADD_FAILURE() << "cannot change to " << dir;
  }
  ~InDirectory() {
    if (chdir(previous_) != 0) ADD_FAILURE() << "cannot change back to " << previous_;
  }
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  char previous_[4096] = {};
};

// One whole run in `dir`, its redirected-mode output appended to `out` as it
// is written (a host seam may watch it grow), its lines for standard error
// to `err` (dropped when it is not given). Returns the exit status.
inline int run_capturing(const std::string& dir, std::string& out, std::string* err = nullptr) {
  InDirectory cwd(dir);
  std::string dropped;
  vf::ConsoleSetup setup;
  setup.capture = &out;
  setup.err_capture = err ? err : &dropped;
  return vf::run_vornafel(setup);
}

// One whole run in `dir` through the host installed now, on the descriptors
// given for standard input and output, its lines for standard error appended
// to `err`. Returns the exit status.
inline int run_on_descriptors(const std::string& dir, int in_fd, int out_fd, std::string& err) {
  InDirectory cwd(dir);
  vf::ConsoleSetup setup;
  setup.in_fd = in_fd;
  setup.out_fd = out_fd;
  setup.err_capture = &err;
  return vf::run_vornafel(setup);
}

struct Run {
  std::string out;  // redirected-mode output, byte for byte
  std::string err;  // the lines for standard error
  int status = -1;
};

inline Run run_here(const std::string& dir) {
  Run run;
  run.status = run_capturing(dir, run.out, &run.err);
  return run;
}

// How many descriptors this process has open now.
inline int open_descriptors() {
  int count = 0;
  if (DIR* d = opendir("/proc/self/fd")) {
    while (readdir(d)) ++count;
    closedir(d);
  }
  return count - 3;  // ".", ".." and the one opendir holds
}

}  // namespace vftest
