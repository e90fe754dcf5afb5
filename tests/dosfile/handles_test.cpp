// The handle file routines against real files.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <initializer_list>

#include "dosfile/delete.h"
#include "dosfile/files.h"
#include "fixture.h"
#include "support/lock_holder.h"

namespace vftest {
namespace {

using vf::CloseFile;
using vf::dos::Code;
using vf::CreateFile;
using vf::OpenFile;
using vf::ReadFile;
using vf::Text;
using vf::WriteFile;

// Opens, creates, reads, writes and closes real files through handles, checking the values handed
// back and, where it matters, the bytes and modes on disk. The routines answer through reference
// arguments, so the tests fill these with odd values such as 1234 or 99 first, and an output that
// was left alone can be told from one set to 0. Open handles last from call to call within a test,
// so a case that expects handle 5 again must first close what came before it.
struct Opened {
  int16_t handle;
  int16_t result;
};

Opened open_file(const std::string& name, int16_t access = 2, int16_t sharing = 0) {
  Opened o{1234, 1234};
  OpenFile(name, access, sharing, o.handle, o.result);
  return o;
}

class Handles : public DosTest {};

TEST_F(Handles, HandlesStartAtFiveAndTheLowestFreeIsReused) {
  make_file("A.MSG");
  // Opening the same file three times gives three separate handles, not a shared one.
  EXPECT_EQ(open_file(at("A.MSG")).handle, 5);
  EXPECT_EQ(open_file(at("A.MSG")).handle, 6);
  EXPECT_EQ(open_file(at("A.MSG")).handle, 7);
  // Freeing the middle one of 5, 6 and 7 shows that the next open fills the gap instead of going
  // on to 8.
  CloseFile(6);
  EXPECT_EQ(open_file(at("A.MSG")).handle, 6);
  EXPECT_EQ(vf::dos::open_handle_count(), 3);
  CloseFile(0);  // the standard devices stay as they are
  CloseFile(99);
  // fcntl gives -1 for a closed descriptor, so this checks that CloseFile(0) left the process's
  // real standard input open.
  EXPECT_NE(fcntl(0, F_GETFD), -1);
  vf::dos::close_all();
  EXPECT_EQ(vf::dos::open_handle_count(), 0);
  EXPECT_EQ(open_file(at("A.MSG")).handle, 5);
}

TEST_F(Handles, OpenResults) {
  make_file("A.MSG");
  make_file("R.MSG");
  make_read_only("R.MSG");
  make_dir(at("D.MSG"));
  // A failed open with a non-empty name must set the handle to 0. A missing last part is
  // FileNotFound, but a missing directory, or a file used as one, is PathNotFound. The name with a
  // NUL is built with an explicit length of 5, since a plain C string would end before the junk.
  struct Case {
    std::string name;
    int16_t access;
    int16_t handle;
    Code result;
  } cases[] = {
      {at("A.MSG"), 2, 5, Code::Ok},
      {at("NONE.MSG"), 2, 0, Code::FileNotFound},
      {at("nodir/A.MSG"), 2, 0, Code::PathNotFound},
      {at("A.MSG/B.MSG"), 2, 0, Code::PathNotFound},
      {at("R.MSG"), 2, 0, Code::AccessDenied},
      {at("R.MSG"), 1, 0, Code::AccessDenied},
      {at("R.MSG"), 0, 5, Code::Ok},
      {at("D.MSG"), 0, 0, Code::AccessDenied},
      {at("D.MSG"), 2, 0, Code::AccessDenied},
      {at(""), 0, 0, Code::PathNotFound},
      {at("A.MSG") + std::string("\0junk", 5), 0, 5, Code::Ok},  // a NUL ends the name
      {dos_at("a.msg"), 0, 5, Code::Ok},
  };
  for (const Case& c : cases) {
    Opened o = open_file(c.name, c.access);
    EXPECT_EQ(o.handle, c.handle) << c.name << " access " << c.access;
    EXPECT_EQ(o.result, c.result) << c.name << " access " << c.access;
    // Without this the next successful row would get handle 6, not the 5 its row expects.
    vf::dos::close_all();
  }
  EXPECT_EQ(open_file(at("A.MSG"), 3).result, Code::InvalidAccessCode);     // no such access code
  EXPECT_EQ(open_file(at("A.MSG"), 0, 5).result, Code::InvalidAccessCode);  // no such sharing code
  // An empty name differs from other failures: the result is set, but the handle keeps its old
  // value instead of becoming 0.
  Opened empty = open_file("");
  EXPECT_EQ(empty.handle, 1234);  // not written
  EXPECT_EQ(empty.result, Code::FileNotFound);
}

TEST_F(Handles, NamesUpTo4095BytesAreOpenedWholeLongerRefused) {
  make_file("N.MSG");
  std::string name = dir.path() + "/";
  while (name.size() + 2 + 5 <= 4095) name += "./";
  // Each "./" lengthens the path by two bytes without changing the file it names. When one byte is
  // still lacking, a second slash fills it: at 4089 bytes another "./" and the name would make
  // 4096, so "/" brings it to 4090 and "N.MSG" to 4095.
  if (name.size() + 5 < 4095) name += "/";
  name += "N.MSG";
  ASSERT_EQ(name.size(), 4095u);
  EXPECT_EQ(open_file(name).result, 0);
  // One more leading slash makes 4096 bytes, just past the limit.
  Opened longer = open_file("/" + name);
  EXPECT_EQ(longer.handle, 0);
  EXPECT_EQ(longer.result, Code::PathNotFound);
}

TEST_F(Handles, ModeByteHoldsAccessAndSharingOnly) {
  // Access keeps its low two bits and sharing its low three, moved up to bits 4 to 6: 6 becomes 2,
  // 9 becomes 1, and together they give 0x12.
  EXPECT_EQ(vf::open_mode_byte(6, 9, 5), 0x12);
  EXPECT_EQ(vf::open_mode_byte(6, 9, 2), 0x02);  // before DOS 3.0: the access code alone
  // 0x8C covers bits 2, 3 and 7, which must stay clear for out-of-range codes too. Even -1 for
  // both can give no more than 0x73.
  for (int16_t access : std::initializer_list<int16_t>{0, 1, 2, 3, 6, -1})
    for (int16_t sharing : std::initializer_list<int16_t>{0, 4, 9, 15, -1})
      EXPECT_EQ(vf::open_mode_byte(access, sharing, 5) & 0x8C, 0) << access << " " << sharing;

  // Access 6 is read and write: the handle takes a write. Access 4 is read only.
  make_file("A.MSG", "abc");
  Opened rw = open_file(at("A.MSG"), 6, 9);
  ASSERT_EQ(rw.result, 0);
  int16_t count = 0, result = 0;
  WriteFile(rw.handle, "XY", count, result);
  EXPECT_EQ(result, 0);
  // This open succeeds while rw is still open with sharing code 9, cut down to 1, so handles of
  // one process do not shut each other out here.
  Opened ro = open_file(at("A.MSG"), 4, 8);
  ASSERT_EQ(ro.result, 0);
  WriteFile(ro.handle, "Z", count, result);
  EXPECT_EQ(count, 0);
  EXPECT_EQ(result, Code::AccessDenied);
  CloseFile(rw.handle);
  CloseFile(ro.handle);
  // Opening for writing does not empty the file: "XY" replaces the first two bytes and the "c"
  // stays.
  EXPECT_EQ(read_file(at("A.MSG")), "XYc");
}

TEST_F(Handles, RecordLocksOfOtherProcessesAreSharingViolations) {
  make_file("L.MSG");
  {
    LockHolder writer(at("L.MSG"), F_WRLCK);
    Opened o = open_file(at("L.MSG"), 0, 0);
    EXPECT_EQ(o.handle, 0);
    EXPECT_EQ(o.result, Code::AccessDenied);
    // The plain result is the same AccessDenied a read-only file gives; the extended error is what
    // tells a lock from a permission.
    EXPECT_EQ(vf::dos::extended_error(), vf::dos::kSharingViolation);
  }
  {
    LockHolder reader(at("L.MSG"), F_RDLCK);
    // Beside another process's read lock, an open passes only if it does not write and does not
    // deny others reading. Sharing codes 1 and 3 deny reading, and access codes 1 and 2 write, so
    // those rows fail.
    struct Case {
      int16_t access, sharing;
      Code result;
    } cases[] = {{0, 0, Code::Ok},           {0, 4, Code::Ok},           {0, 2, Code::Ok},
                 {0, 1, Code::AccessDenied}, {0, 3, Code::AccessDenied}, {2, 0, Code::AccessDenied},
                 {1, 4, Code::AccessDenied}};
    for (const Case& c : cases) {
      EXPECT_EQ(open_file(at("L.MSG"), c.access, c.sharing).result, c.result)
          << "access " << c.access << " sharing " << c.sharing;
      vf::dos::close_all();
    }
  }
  EXPECT_EQ(open_file(at("L.MSG"), 2, 0).result, 0);  // the lock is gone with its holder
  EXPECT_EQ(open_file(at("none")).result, Code::FileNotFound);
  // The extended error must follow the latest failure and not keep the earlier sharing violation.
  EXPECT_EQ(vf::dos::extended_error(), vf::dos::to_result(Code::FileNotFound));
}

TEST_F(Handles, ReadFileCountsResultsAndUntouchedTail) {
  std::string content;
  // The repeating alphabet shows a wrong file position: a second read from offset 190 must begin
  // with 'I', as 190 % 26 is 8.
  for (int i = 0; i < 300; ++i) content += static_cast<char>('A' + i % 26);
  make_file("300.MSG", content);
  make_file("100.MSG", content.substr(0, 100));
  make_file("0.MSG", "");
  // A read that fills less than the buffer is reported as ShortTransfer, yet the bytes it did
  // deliver count and are valid.
  struct Case {
    const char* name;
    int16_t count;
    Code result;
  } cases[] = {{"300.MSG", 190, Code::Ok},
               {"100.MSG", 100, Code::ShortTransfer},
               {"0.MSG", 0, Code::ShortTransfer}};
  for (const Case& c : cases) {
    Opened o = open_file(at(c.name));
    ASSERT_EQ(o.result, 0);
    Text buffer(190, '#');
    int16_t count = 99, result = 99;
    ReadFile(o.handle, buffer, count, result);
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(buffer.size(), 190u);
    EXPECT_EQ(buffer.substr(0, c.count), content.substr(0, c.count)) << c.name;
    EXPECT_EQ(buffer.substr(c.count), std::string(190 - c.count, '#')) << c.name;
    CloseFile(o.handle);
  }

  // The position moves on; an empty buffer asks for nothing.
  Opened o = open_file(at("300.MSG"));
  Text first(190, ' '), rest(190, ' '), none;
  int16_t count = 99, result = 99;
  ReadFile(o.handle, first, count, result);
  ReadFile(o.handle, rest, count, result);
  // The first read took 190 of the 300 bytes, so 110 are left.
  EXPECT_EQ(count, 110);
  EXPECT_EQ(result, Code::ShortTransfer);
  EXPECT_EQ(rest.substr(0, 110), content.substr(190));
  count = 42;
  result = 43;
  ReadFile(o.handle, none, count, result);
  EXPECT_EQ(count, 42);
  EXPECT_EQ(result, 43);

  Text untouched(10, '#');
  ReadFile(77, untouched, count, result);  // not open
  EXPECT_EQ(count, 0);
  EXPECT_EQ(result, Code::InvalidHandle);
  EXPECT_EQ(untouched, std::string(10, '#'));
}

TEST_F(Handles, CreateAndWrite) {
  int16_t handle = 1234, result = 1234, count = 0;
  CreateFile("", 0, handle, result);
  EXPECT_EQ(handle, 1234);
  EXPECT_EQ(result, Code::FileNotFound);

  CreateFile(at("NEW.TXT"), 0, handle, result);
  ASSERT_EQ(result, 0);
  EXPECT_EQ(handle, 5);
  WriteFile(handle, "0123456789", count, result);
  EXPECT_EQ(count, 10);
  EXPECT_EQ(result, 0);
  // Fresh odd values show that an empty write returns without setting count or result.
  count = 7;
  result = 8;
  WriteFile(handle, "", count, result);
  EXPECT_EQ(count, 7);
  EXPECT_EQ(result, 8);
  CloseFile(handle);
  EXPECT_EQ(read_file(at("NEW.TXT")), "0123456789");

  CreateFile(dos_at("new.txt"), 0, handle, result);  // an existing file is emptied
  ASSERT_EQ(result, 0);
  CloseFile(handle);
  EXPECT_EQ(read_file(at("NEW.TXT")), "");

  CreateFile(at("RO.TXT"), vf::dos::kAttrReadOnly, handle, result);
  ASSERT_EQ(result, 0);
  // The read-only attribute binds later opens, not the handle that created the file, so this write
  // must still succeed.
  WriteFile(handle, "kept", count, result);
  EXPECT_EQ(result, 0);
  CloseFile(handle);
  struct stat st;
  ASSERT_EQ(stat(at("RO.TXT").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & S_IWUSR, 0u);
  CreateFile(at("RO.TXT"), 0, handle, result);  // a read-only file is not emptied
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(result, Code::AccessDenied);
  EXPECT_EQ(read_file(at("RO.TXT")), "kept");

  CreateFile(at("nodir/X.TXT"), 0, handle, result);
  EXPECT_EQ(handle, 0);
  EXPECT_EQ(result, Code::PathNotFound);
  make_dir(at("SUB"));
  CreateFile(at("SUB"), 0, handle, result);
  EXPECT_EQ(result, Code::AccessDenied);
}

TEST_F(Handles, IdentityOfAnOpenHandle) {
  make_file("A.MSG");
  Opened o = open_file(at("A.MSG"));
  struct stat st;
  ASSERT_EQ(stat(at("A.MSG").c_str(), &st), 0);
  vf::FileIdentity id = vf::pin_identity(o.handle);
  EXPECT_TRUE(id.known);
  EXPECT_EQ(id.device, static_cast<uint64_t>(st.st_dev));
  EXPECT_EQ(id.inode, static_cast<uint64_t>(st.st_ino));
  CloseFile(o.handle);
  // The number is still 5 but no longer names an open file, so an identity must be taken before
  // the handle is closed.
  EXPECT_FALSE(vf::pin_identity(o.handle).known);
  EXPECT_FALSE(vf::pin_identity(0).known);
}

}  // namespace
}  // namespace vftest
