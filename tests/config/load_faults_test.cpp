// Open and read failures that a user cannot stage, made by the host seam of
// the DOS layer, and the run-time error each one becomes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/config.h"
#include "console/runerror.h"
#include "dosfile/dos.h"
#include "dosfile/fault_host.h"
#include "support/harness.h"

namespace vf {
namespace {

// Runs the test inside a fresh directory holding VORNAFEL.CFG.
class InConfigDir {
 public:
  explicit InConfigDir(const std::string& config) {
    vftest::write_file(dir_ / "VORNAFEL.CFG", config);
    EXPECT_NE(getcwd(old_, sizeof old_), nullptr);
    EXPECT_EQ(chdir(dir_.path().c_str()), 0);
  }
  ~InConfigDir() {
    dos::close_all();
    EXPECT_EQ(chdir(old_), 0);
  }

 private:
  vftest::TempDir dir_;
  char old_[4096] = {};
};

TEST(ConfigLoadFaults, EachFailureBecomesItsRunTimeError) {
  using host::Call;
  const struct {
    const char* what;
    Call call;
    int error;
    uint16_t number;
    Step step;
  } cases[] = {
      {"path not found", Call::OpenAt, ENOTDIR, kErrorPathNotFound, Step::ConfigOpen},
      {"no free handle", Call::OpenAt, EMFILE, kErrorFileNotFound, Step::ConfigOpen},
      {"access denied", Call::OpenAt, EACCES, kErrorPathFileAccess, Step::ConfigOpen},
      {"read refused", Call::Read, EACCES, kErrorPathFileAccess, Step::ConfigRead},
      {"device failure while reading", Call::Read, EIO, kErrorDeviceIo, Step::ConfigRead},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InConfigDir dir("NAME:x\r\n");
    dos::reset();
    host::FaultHost faults;
    faults.fail_call(c.call, 1, c.error);
    host::ScopedHost installed(faults);
    Configuration config;
    try {
      load_configuration(config);
      ADD_FAILURE() << "no run-time error";
    } catch (const RunError& error) {
      EXPECT_EQ(error.number, c.number);
      EXPECT_EQ(error.step, c.step);
    }
  }
}

// Blocks after the first are read as the entries need them; a refusal there
// stops the load with the entries before it stored.
TEST(ConfigLoadFaults, ReadFailureInALaterBlock) {
  std::string file;
  while (file.size() < 600) file += "NAME:x\r\n";
  InConfigDir dir(file);
  dos::reset();
  host::FaultHost faults;
  faults.fail_call(host::Call::Read, 2, EACCES);
  host::ScopedHost installed(faults);
  Configuration config;
  EXPECT_THROW(load_configuration(config), RunError);
  EXPECT_EQ(config.names.size(), 512u / 8);
}

}  // namespace
}  // namespace vf
