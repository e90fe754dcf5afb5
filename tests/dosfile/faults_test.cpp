// Host failures through the seam: critical errors end the run with their
// run-time error at the calling step; ordinary ones come back as DOS codes.
#include <cerrno>

#include "formats/stored/stored_steps.h"
#include "dosfile/delete.h"
#include "dosfile/files.h"
#include "fixture.h"

namespace vftest {
namespace {

using vf::dos::Code;
using vf::dos::to_result;
using vf::host::Call;
using vf::host::FaultHost;
using vf::host::ScopedHost;

class Faults : public DosTest {
 protected:
  void SetUp() override {
    DosTest::SetUp();
    make_file("1.msg", std::string(200, 'h'));
  }

  int16_t open_message() {
    int16_t handle = 0, result = 0;
    vf::OpenFile(dos_at("1.MSG"), 2, 0, handle, result);
    return result == 0 ? handle : static_cast<int16_t>(-result);
  }

  FaultHost fault;
};

// Each step of the purge that calls into the file services, with the host
// call its service makes and a way to make that call.
struct Site {
  const char* what;
  vf::Step step;
  Call call;
};

const Site kSites[] = {
    {"search listing", vf::StoredStep::FindFirst, Call::GetDents},
    {"open", vf::StoredStep::OpenMessage, Call::OpenAt},
    {"open status", vf::StoredStep::OpenMessage, Call::Fstat},
    {"open lock test", vf::StoredStep::OpenMessage, Call::LockTest},
    {"read", vf::StoredStep::ReadHeader, Call::Read},
    {"close", vf::StoredStep::CloseMessage, Call::Close},
    {"delete lookup", vf::StoredStep::DeleteMessage, Call::FstatAt},
    {"delete", vf::StoredStep::DeleteMessage, Call::UnlinkAt},
};

struct Critical {
  int error;
  uint16_t number;
} const kCriticals[] = {
    {EIO, vf::kErrorDeviceIo},           {ENXIO, vf::kErrorDeviceUnavailable},
    {ENODEV, vf::kErrorDeviceUnavailable}, {ENOMEDIUM, vf::kErrorDiskNotReady},
    {EMEDIUMTYPE, vf::kErrorDiskMedia},  {EROFS, vf::kErrorPermissionDenied},
    {ESTALE, vf::kErrorDeviceIo},        {EOVERFLOW, vf::kErrorDeviceIo},
};

// Runs the service of `site` as the purge calls it, at its step.
void run_site(const Site& site, const std::string& dos_path, const std::string& pattern) {
  vf::enter_step(site.step);
  int16_t handle = 0, result = 0, count = 0;
  vf::Text header(190, ' ');
  if (site.step == vf::StoredStep::FindFirst)
    vf::FindFirst(pattern, 0, result);
  else if (site.step == vf::StoredStep::OpenMessage)
    vf::OpenFile(dos_path, 2, 0, handle, result);
  else if (site.step == vf::StoredStep::ReadHeader)
    vf::ReadFile(5, header, count, result);
  else if (site.step == vf::StoredStep::CloseMessage)
    vf::CloseFile(5);
  else
    vf::delete_file(dos_path, {});
}

TEST_F(Faults, CriticalErrorsRaiseTheirRunTimeErrorAtTheCallingStep) {
  ScopedHost installed(fault);
  for (const Site& site : kSites) {
    for (const Critical& c : kCriticals) {
      vf::reset_file_services();
      const bool needs_open = site.step == vf::StoredStep::ReadHeader || site.step == vf::StoredStep::CloseMessage;
      if (needs_open) {
        ASSERT_EQ(open_message(), 5);
      }
      uint8_t own[vf::dos::kTransferAreaSize] = {};
      vf::dos::set_transfer_area(own);
      fault.reset();
      fault.fail_call(site.call, 1, c.error);
      vf::RunError error =
          raised_by([&] { run_site(site, dos_at("1.MSG"), dos_at("*.MSG")); });
      EXPECT_EQ(error.number, c.number) << site.what << " errno " << c.error;
      EXPECT_EQ(error.step, site.step) << site.what << " errno " << c.error;
      EXPECT_EQ(error.error, c.error) << site.what << ": the run-time error carries its errno";
      EXPECT_EQ(vf::dos::get_transfer_area(), own) << site.what;
      EXPECT_EQ(vf::dos::open_handle_count(), site.step == vf::StoredStep::ReadHeader ? 1 : 0)
          << site.what;
    }
  }
  EXPECT_TRUE(exists(at("1.msg")));
}

TEST_F(Faults, OrdinaryErrorsAreDosCodesAndTheRunGoesOn) {
  ScopedHost installed(fault);
  struct Case {
    Call call;
    int error;
    int16_t result;
  } cases[] = {
      {Call::OpenAt, ENOENT, to_result(Code::FileNotFound)},
      {Call::OpenAt, EACCES, to_result(Code::AccessDenied)},
      {Call::OpenAt, EPERM, to_result(Code::AccessDenied)},
      {Call::OpenAt, EISDIR, to_result(Code::AccessDenied)},
      {Call::OpenAt, EMFILE, to_result(Code::TooManyOpenFiles)},
      {Call::OpenAt, ENFILE, to_result(Code::TooManyOpenFiles)},
      {Call::OpenAt, ENAMETOOLONG, to_result(Code::PathNotFound)},
      {Call::OpenAt, ELOOP, to_result(Code::PathNotFound)},
      {Call::Fstat, EACCES, to_result(Code::AccessDenied)},
  };
  // The open's own calls come after those that walk the directories.
  vf::reset_file_services();
  ASSERT_EQ(open_message(), 5);
  const uint64_t file_open = fault.calls(Call::OpenAt);
  for (const Case& c : cases) {
    vf::reset_file_services();
    fault.reset();
    fault.fail_call(c.call, c.call == Call::OpenAt ? file_open : 1, c.error);
    EXPECT_EQ(open_message(), -c.result) << vf::host::call_name(c.call) << " errno " << c.error;
    EXPECT_EQ(vf::dos::extended_error(), c.result);
    EXPECT_EQ(vf::dos::open_handle_count(), 0);
    EXPECT_EQ(open_message(), 5);  // nothing is left behind
  }

  // A missing directory on the way is "path not found"; an unreadable one is refused.
  vf::reset_file_services();
  fault.reset();
  fault.fail_call(Call::OpenAt, 1, ENOENT);
  int16_t result = 0;
  vf::FindFirst(at("*.MSG"), 0, result);
  EXPECT_EQ(result, Code::PathNotFound);
  fault.reset();
  fault.fail_call(Call::GetDents, 1, EACCES);
  vf::FindFirst(at("*.MSG"), 0, result);
  EXPECT_EQ(result, Code::AccessDenied);
  vf::FindFirst(at("*.MSG"), 0, result);
  EXPECT_EQ(result, 0);

  // Reads: a refused read gives its code and count 0.
  fault.reset();
  ASSERT_EQ(open_message(), 5);
  fault.fail_call(Call::Read, 1, EACCES);
  vf::Text buffer(190, '#');
  int16_t count = 99;
  vf::ReadFile(5, buffer, count, result);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(result, Code::AccessDenied);
  EXPECT_EQ(buffer, std::string(190, '#'));

  // A file system without record locks has no lock to conflict with.
  vf::reset_file_services();
  fault.reset();
  fault.fail_call(Call::LockTest, 1, ENOLCK);
  EXPECT_EQ(open_message(), 5);
}

TEST_F(Faults, InterruptedCallsAreRetriedWhereverTheyHappen) {
  ScopedHost installed(fault);
  // The whole road of one message, from the search to the delete.
  auto road = [&] {
    vf::enter_step(vf::StoredStep::FindFirst);
    int16_t result = 99, handle = 0, count = 0, length = 0;
    vf::FindFirst(dos_at("*.MSG"), 0, result);
    EXPECT_EQ(result, 0);
    vf::Text name(12, ' ');
    vf::GetFoundName(name, length);
    vf::OpenFile(dos_at(name.substr(0, length)), 2, 0, handle, result);
    EXPECT_EQ(result, 0);
    const vf::FileIdentity id = vf::pin_identity(handle);
    vf::Text header(190, ' ');
    vf::ReadFile(handle, header, count, result);
    EXPECT_EQ(count, 190);
    vf::CloseFile(handle);
    vf::delete_file(dos_at(name.substr(0, length)), id);
    vf::FindNext(result);
    EXPECT_EQ(result, Code::NoMoreFiles);
  };
  vf::reset_file_services();
  road();
  const uint64_t calls = fault.calls();
  const std::vector<Call> kinds = fault.trace();
  ASSERT_GT(calls, 5u);
  for (uint64_t k = 1; k <= calls; ++k) {
    make_file("1.msg", std::string(200, 'h'));
    vf::reset_file_services();
    fault.reset();
    fault.fail_call(k, EINTR);
    road();
    // A close is never repeated: Linux has released the descriptor already.
    const uint64_t repeated = kinds[k - 1] == Call::Close ? 0 : 1;
    EXPECT_EQ(fault.calls(), calls + repeated) << "EINTR at call " << k;
    EXPECT_FALSE(exists(at("1.msg"))) << "EINTR at call " << k;
    EXPECT_EQ(vf::dos::open_handle_count(), 0);
  }
}

TEST_F(Faults, ShortTransfers) {
  ScopedHost installed(fault);
  const int16_t handle = open_message();
  ASSERT_EQ(handle, 5);
  // The host cuts a read short though the file holds more: it is read on, as
  // DOS gives a short count only at the end of a file.
  fault.short_call(Call::Read, 1, 50);
  vf::Text header(190, '#');
  int16_t count = 0, result = 0;
  vf::ReadFile(handle, header, count, result);
  EXPECT_EQ(count, 190);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(header, std::string(190, 'h'));
  EXPECT_EQ(fault.calls(Call::Read), 2u);

  // Ten bytes onto a disk with room for four.
  int16_t out = 0;
  vf::CreateFile(at("OUT.TXT"), 0, out, result);
  ASSERT_EQ(result, 0);
  fault.reset();
  fault.short_call(Call::Write, 1, 4);
  fault.fail_call(Call::Write, 2, ENOSPC);
  vf::WriteFile(out, "0123456789", count, result);
  EXPECT_EQ(count, 4);
  EXPECT_EQ(result, Code::ShortTransfer);
  vf::CloseFile(out);
  EXPECT_EQ(read_file(at("OUT.TXT")), "0123");
}

// The errno behind an ordinary failure comes back with the service's code,
// so that whoever tells it needs nothing kept elsewhere; a refusal the layer
// makes on its own has none, and the next call knows nothing of the last.
TEST_F(Faults, TheHostErrorComesBackWithTheCode) {
  ScopedHost installed(fault);
  const vf::Text path = dos_at("1.MSG");
  vf::dos::Handle handle = 0;
  vf::reset_file_services();
  ASSERT_EQ(vf::dos::open(path.c_str(), 0, handle), Code::Ok);
  const uint64_t file_open = fault.calls(Call::OpenAt);
  struct Case {
    int error;
    Code code;
  } const cases[] = {
      {ENOENT, Code::FileNotFound}, {EACCES, Code::AccessDenied},
      {EMFILE, Code::TooManyOpenFiles}, {ELOOP, Code::PathNotFound},
  };
  for (const Case& c : cases) {
    vf::reset_file_services();
    fault.reset();
    fault.fail_call(Call::OpenAt, file_open, c.error);
    const vf::dos::Outcome failed = vf::dos::open(path.c_str(), 0, handle);
    EXPECT_EQ(failed.code, c.code) << "errno " << c.error;
    EXPECT_EQ(failed.cause.error, c.error);
    const vf::dos::Outcome next = vf::dos::open(path.c_str(), 0x07, handle);  // no such access code
    EXPECT_EQ(next.code, Code::InvalidAccessCode);
    EXPECT_EQ(next.cause.error, 0) << "errno " << c.error << " kept for the next call";
  }

  // Through the library: a listing refused, a directory missing on the way.
  int16_t result = 0;
  vf::dos::Cause why;
  fault.reset();
  fault.fail_call(Call::GetDents, 1, EACCES);
  vf::FindFirst(dos_at("*.MSG"), 0, result, why);
  EXPECT_EQ(result, Code::AccessDenied);
  EXPECT_EQ(why.error, EACCES);
  fault.reset();
  fault.fail_call(Call::OpenAt, 1, ENOENT);
  vf::FindFirst(dos_at("*.MSG"), 0, result, why);
  EXPECT_EQ(result, Code::PathNotFound);
  EXPECT_EQ(why.error, ENOENT);

  // A full disk, as DOS has it, is a short write: Ok, with ENOSPC behind it.
  fault.reset();
  ASSERT_EQ(vf::dos::open_shared(path.c_str(), true, handle), Code::Ok);
  fault.fail_call(Call::PWrite, 1, ENOSPC);
  size_t done = 99;
  const vf::dos::Outcome written = vf::dos::write_at(handle, 0, "x", 1, done);
  EXPECT_EQ(written.code, Code::Ok);
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(written.cause.error, ENOSPC);
  vf::dos::close(handle);
}

// What the purge's road costs in host calls: one listing per area; per
// message one open, status, read and close; for a message to be deleted the
// lock test, then a rename, a status and an unlink. The lower-case names
// never cost a second listing.
TEST_F(Faults, HostCallsPerMessage) {
  make_dir(at("Area"));
  constexpr int kMessages = 200;
  for (int i = 1; i <= kMessages; ++i) write_file(at("Area/" + std::to_string(i) + ".msg"), "m");
  ScopedHost installed(fault);
  const std::string area = dos_at("AREA\\");
  int16_t result = 0, handle = 0, count = 0;
  vf::FindFirst(area + "*.MSG", 0, result);
  ASSERT_EQ(result, 0);
  // A listing of the parent to find that AREA is Area, and the area's own.
  EXPECT_LE(fault.calls(Call::GetDents), 4u);
  fault.reset();

  int seen = 0, deleted = 0;
  while (result == 0) {
    vf::OpenFoundFile(handle, result);
    ASSERT_EQ(result, 0);
    vf::Text header(190, ' ');
    vf::ReadFile(handle, header, count, result);
    const bool doomed = ++seen % 10 == 0;
    vf::FileIdentity id;
    if (doomed) {
      vf::TestWriteAccess(handle, result);
      ASSERT_EQ(result, 0);
      id = vf::pin_identity(handle);
    }
    vf::CloseFile(handle);
    if (doomed) {
      EXPECT_TRUE(vf::delete_found_file(id));
      ++deleted;
    }
    vf::FindNext(result);
  }
  vf::dos::close_all();
  EXPECT_EQ(seen, kMessages);
  EXPECT_EQ(fault.calls(Call::GetDents), 0u);
  EXPECT_EQ(fault.calls(Call::OpenAt), uint64_t(kMessages));
  EXPECT_EQ(fault.calls(Call::Statx), uint64_t(kMessages + deleted));
  EXPECT_EQ(fault.calls(Call::Read), uint64_t(kMessages));
  EXPECT_EQ(fault.calls(Call::LockTest), uint64_t(deleted));
  EXPECT_EQ(fault.calls(Call::AccessAt), 0u);  // the files are this process's own
  EXPECT_EQ(fault.calls(Call::RenameAt), uint64_t(deleted));
  EXPECT_EQ(fault.calls(Call::UnlinkAt), uint64_t(deleted));
  EXPECT_EQ(fault.calls(Call::Fstat) + fault.calls(Call::FstatAt), 0u);
  // Every message's descriptor and the area's directory, closed once each.
  EXPECT_EQ(fault.calls(Call::Close), uint64_t(kMessages + 1));
  EXPECT_EQ(list_dir(at("Area")).size(), size_t(kMessages - deleted));
}

// A found message that cannot be opened now, or is not there, is passed
// over; running out of descriptors or memory is told apart. None of these
// ends the run by itself.
TEST_F(Faults, FoundMessagesThatCannotBeOpenedNow) {
  ScopedHost installed(fault);
  const struct {
    int error;
    Code result;
  } cases[] = {
      {ENOENT, Code::FileNotFound},     {ELOOP, Code::FileNotFound},
      {EACCES, Code::AccessDenied},     {EPERM, Code::AccessDenied},
      {EWOULDBLOCK, Code::AccessDenied}, {ETXTBSY, Code::AccessDenied},
      {EBUSY, Code::AccessDenied},      {ENXIO, Code::AccessDenied},
      {EMFILE, Code::TooManyOpenFiles}, {ENFILE, Code::TooManyOpenFiles},
      {ENOMEM, Code::OutOfMemory},
  };
  for (const auto& c : cases) {
    vf::reset_file_services();
    int16_t result = 0, handle = 99;
    vf::FindFirst(dos_at("*.MSG"), 0, result);
    ASSERT_EQ(result, 0);
    fault.reset();
    fault.fail_call(Call::OpenAt, 1, c.error);
    vf::OpenFoundFile(handle, result);
    EXPECT_EQ(result, c.result) << "errno " << c.error;
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(vf::dos::open_handle_count(), 0);
  }
  EXPECT_TRUE(exists(at("1.msg")));
}

TEST_F(Faults, ChangedEntriesAreLookedUpAfreshNeverFromAStaleListing) {
  make_file("2.msg", "two");
  make_file("3.msg", "three");
  int16_t result = 0, handle = 0, count = 0;
  vf::FindFirst(dos_at("*.MSG"), 0, result);
  ASSERT_EQ(result, 0);
  // After the listing: 2.msg becomes 2.MSG, and 3.msg goes while 3.Msg appears.
  ASSERT_EQ(rename(at("2.msg").c_str(), at("2.MSG").c_str()), 0);
  ASSERT_EQ(unlink(at("3.msg").c_str()), 0);
  make_file("3.Msg", "new three");
  for (auto [name, content] : {std::pair{"2.MSG", "two"}, std::pair{"3.MSG", "new three"}}) {
    vf::OpenFile(dos_at(name), 0, 0, handle, result);
    ASSERT_EQ(result, 0) << name;
    vf::Text buffer(20, ' ');
    vf::ReadFile(handle, buffer, count, result);
    EXPECT_EQ(buffer.substr(0, count), content);
    vf::CloseFile(handle);
  }
  ASSERT_EQ(unlink(at("2.MSG").c_str()), 0);
  vf::OpenFile(dos_at("2.MSG"), 0, 0, handle, result);
  EXPECT_EQ(result, Code::FileNotFound);
}

}  // namespace
}  // namespace vftest
