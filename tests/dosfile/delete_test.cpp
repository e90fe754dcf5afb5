// The delete service: its own search, the identity check, its run-time errors.
#include <sys/stat.h>
#include <unistd.h>

#include "formats/stored/stored_steps.h"
#include "dosfile/delete.h"
#include "dosfile/files.h"
#include "fixture.h"

namespace vftest {
namespace {

using vf::dos::Code;
using vf::host::Call;

class Delete : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    vf::enter_step(vf::StoredStep::DeleteMessage);
  }
  // The identity OpenFile records for a file, as the purge takes it.
  vf::FileIdentity identity_when_opened(const std::string& name) {
    int16_t handle = 0, result = 0;
    vf::OpenFile(name, 0, 0, handle, result);
    EXPECT_EQ(result, 0);
    vf::FileIdentity id = vf::pin_identity(handle);
    vf::CloseFile(handle);
    return id;
  }
};

TEST_F(Delete, RemovesTheOneNamedFile) {
  make_file("17.msg");
  make_file("170.MSG");
  make_file("17.TXT");
  uint8_t own[vf::dos::kTransferAreaSize] = {};
  vf::dos::set_transfer_area(own);
  vf::delete_file(dos_at("17.MSG"), identity_when_opened(dos_at("17.MSG")));
  EXPECT_EQ(list_dir(dir.path()), (std::vector<std::string>{"17.TXT", "170.MSG"}));
  EXPECT_EQ(vf::dos::get_transfer_area(), own);
}

TEST_F(Delete, RefusalsRaiseTheirRunTimeErrors) {
  make_file("R.MSG");
  make_read_only("R.MSG");
  make_dir(at("D.MSG"));
  make_file("T.MSG");
  ASSERT_EQ(symlink(at("T.MSG").c_str(), at("L.MSG").c_str()), 0);
  struct Case {
    std::string path;
    uint16_t number;
  } cases[] = {
      {at("R.MSG"), vf::kErrorPathFileAccess},     // read-only
      {at("NONE.MSG"), vf::kErrorFileNotFound},    // not there
      {at("nodir/1.MSG"), vf::kErrorFileNotFound}, // no such directory
      {at("D.MSG"), vf::kErrorFileNotFound},       // a directory is no ordinary file
      {at("L.MSG"), vf::kErrorFileNotFound},       // nor is a symlink
      {at("*.MSG"), vf::kErrorFileNotFound},       // a wildcard names no one file
      {"", vf::kErrorFileNotFound},
  };
  const std::vector<std::string> before = list_dir(dir.path());
  for (const Case& c : cases) {
    vf::RunError error = raised_by([&] { vf::delete_file(c.path, {}); });
    EXPECT_EQ(error.number, c.number) << c.path;
    EXPECT_EQ(error.step, vf::StoredStep::DeleteMessage) << c.path;
  }
  EXPECT_EQ(list_dir(dir.path()), before);
  EXPECT_EQ(read_file(at("L.MSG")), "x");
}

TEST_F(Delete, AFileReplacedAfterItsHeaderWasReadIsNotDeleted) {
  make_file("5.MSG", "original");
  int16_t handle = 0, result = 0, count = 0;
  vf::OpenFile(at("5.MSG"), 2, 0, handle, result);
  ASSERT_EQ(result, 0);
  vf::Text header(190, ' ');
  vf::ReadFile(handle, header, count, result);
  const vf::FileIdentity id = vf::pin_identity(handle);
  vf::CloseFile(handle);

  // Another program replaces the file just before the delete looks it up.
  vf::host::FaultHost fault;
  vf::host::ScopedHost installed(fault);
  fault.before_call(Call::FstatAt, 1, [&] {
    unlink(at("5.MSG").c_str());
    write_file(at("5.MSG"), "replacement");
  });
  vf::RunError error = raised_by([&] { vf::delete_file(at("5.MSG"), id); });
  EXPECT_EQ(error.number, vf::kErrorFileNotFound);
  EXPECT_EQ(read_file(at("5.MSG")), "replacement");
  EXPECT_EQ(fault.calls(Call::UnlinkAt), 0u);

  // The same file, still there: deleted, and nothing stays open.
  const size_t descriptors = list_dir("/proc/self/fd").size();
  vf::delete_file(at("5.MSG"), identity_when_opened(at("5.MSG")));
  EXPECT_FALSE(exists(at("5.MSG")));
  vf::dos::close_all();
  EXPECT_LE(list_dir("/proc/self/fd").size(), descriptors);
}

// The rename that sets a file aside, or the unlink after it, refused: a
// busy file (a mount point) is refused like a read-only one; the file stays
// under its own name.
TEST_F(Delete, RefusalsOfTheRenameOrTheUnlink) {
  vf::host::FaultHost fault;
  vf::host::ScopedHost installed(fault);
  const struct {
    Call call;
    int error;
    uint16_t number;
  } cases[] = {
      {Call::RenameAt, EBUSY, vf::kErrorPathFileAccess},
      {Call::RenameAt, EACCES, vf::kErrorPathFileAccess},
      {Call::RenameAt, EPERM, vf::kErrorPathFileAccess},
      {Call::RenameAt, ENOENT, vf::kErrorFileNotFound},
      {Call::UnlinkAt, EBUSY, vf::kErrorPathFileAccess},
      {Call::UnlinkAt, EPERM, vf::kErrorPathFileAccess},
  };
  make_file("5.MSG", "five");
  for (const auto& c : cases) {
    fault.reset();
    fault.fail_call(c.call, 1, c.error);
    vf::RunError error = raised_by([&] { vf::delete_file(at("5.MSG"), {}); });
    EXPECT_EQ(error.number, c.number) << vf::host::call_name(c.call) << " errno " << c.error;
    EXPECT_EQ(list_dir(dir.path()), std::vector<std::string>{"5.MSG"});
  }
}

TEST_F(Delete, PlainDosRemove) {
  make_file("9.msg");
  make_file("R.MSG");
  make_read_only("R.MSG");
  make_dir(at("D.MSG"));
  EXPECT_EQ(vf::dos::remove(dos_at("9.MSG").c_str()), Code::Ok);
  EXPECT_FALSE(exists(at("9.msg")));
  EXPECT_EQ(vf::dos::remove(dos_at("9.MSG").c_str()), Code::FileNotFound);
  EXPECT_EQ(vf::dos::remove(dos_at("NODIR\\9.MSG").c_str()), Code::PathNotFound);
  EXPECT_EQ(vf::dos::remove(dos_at("R.MSG").c_str()), Code::AccessDenied);
  EXPECT_EQ(vf::dos::remove(dos_at("D.MSG").c_str()), Code::AccessDenied);
  EXPECT_TRUE(exists(at("R.MSG")));
  EXPECT_TRUE(exists(at("D.MSG")));
}

}  // namespace
}  // namespace vftest
