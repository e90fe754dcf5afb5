// Open and read failures that a user cannot stage, made by the host seam of
// the DOS layer, and the run-time error each one becomes.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cerrno>
#include <string>

#include "config/config.h"
#include "runtime/runerror.h"
#include "dosfile/dos.h"
#include "support/fault_host.h"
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

// Loads `config` with the n-th host call of `kind` failing with `error`
// (none when n is 0); the run-time error that ends the load.
RunError load_failing(const std::string& config, host::Call kind, uint64_t n, int error) {
  InConfigDir dir(config);
  dos::reset();
  host::FaultHost faults;
  if (n) faults.fail_call(kind, n, error);
  host::ScopedHost installed(faults);
  Configuration loaded;
  try {
    load_configuration(loaded);
  } catch (const RunError& raised) {
    return raised;
  }
  ADD_FAILURE() << "no run-time error";
  return {0, Step::Start};
}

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
      {"read refused", Call::Read, EACCES, kErrorPathFileAccess, Step::ConfigEndTest},
      {"device failure while reading", Call::Read, EIO, kErrorDeviceIo, Step::ConfigEndTest},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunError error = load_failing("NAME:x\r\n", c.call, 1, c.error);
    EXPECT_EQ(error.number, c.number);
    EXPECT_EQ(error.step, c.step);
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

// Each step that calls the read service has a report address of its own: a
// read that fails while the end of the file is tested is not reported at the
// address of an entry's read, which error 62 shares.
TEST(ConfigLoadFaults, EndOfFileTestHasAnAddressOfItsOwn) {
  std::string whole_block;  // 64 entries fill the first block exactly
  while (whole_block.size() < 512) whole_block += "NAME:x\r\n";
  const struct {
    const char* what;
    std::string config;
    uint64_t failing_read;  // 0: no read fails
    uint16_t number;
  } cases[] = {
      {"read failing at the end-of-file test", whole_block, 2, 75},
      {"read failing inside an entry", "NAME:" + std::string(600, 'x') + "\r\n", 2, 75},
      {"only spaces before the end", "NAME:x\r\n   ", 0, 62},
  };
  std::string address[3];
  for (size_t i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].what);
    const RunError error =
        load_failing(cases[i].config, host::Call::Read, cases[i].failing_read, EACCES);
    EXPECT_EQ(error.number, cases[i].number);
    const std::string report = format_report(error.number, error.step);
    address[i] = report.substr(report.find(" at address "));
  }
  EXPECT_NE(address[0], address[2]) << "the end-of-file test reports at the address of error 62";
  EXPECT_EQ(address[1], address[2]) << "two reads of one entry at different addresses";
}

}  // namespace
}  // namespace vf
