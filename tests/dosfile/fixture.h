// Shared by the file-service tests: a fresh DOS layer in a temporary directory.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/runerror.h"
#include "runtime/text.h"
#include "dosfile/dos.h"
#include "dosfile/files.h"
#include "support/fault_host.h"
#include "support/harness.h"

namespace vftest {

class DosTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vf::reset_file_services();
    vf::enter_step(vf::Step::Start);
  }
  void TearDown() override { vf::reset_file_services(); }

  // A path inside the temporary directory, as the host spells it.
  std::string at(const std::string& relative) const { return dir / relative; }
  // The same path in DOS spelling: a drive, backslashes.
  std::string dos_at(const std::string& relative) const {
    std::string path = "D:" + at(relative);
    for (char& c : path)
      if (c == '/') c = '\\';
    return path;
  }
  void make_file(const std::string& relative, const std::string& bytes = "x") {
    write_file(at(relative), bytes);
  }
  void make_read_only(const std::string& relative) { ASSERT_EQ(chmod(at(relative).c_str(), 0444), 0); }

  TempDir dir;
};

// Calls `body` and gives back the run-time error it raised; fails the test if none.
template <class Body>
vf::RunError raised_by(Body body) {
  try {
    body();
  } catch (const vf::RunError& error) {
    return error;
  }
  ADD_FAILURE() << "no run-time error was raised";
  return {0, vf::Step::Start};
}

}  // namespace vftest
