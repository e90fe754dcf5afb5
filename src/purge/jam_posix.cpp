/*
 * Reaches a base's two files through POSIX descriptors and ties all later work to the inodes first
 * opened. Opening for the scan records each file's device and inode; opening for writing and the
 * path check compare against them. The lock and the writes need the writing descriptors, so
 * open_for_writing must succeed first. Failures come back as values carrying errno.
 */
#include "purge/jam_posix.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <thread>

namespace vf::jam {
namespace {

// O_NOFOLLOW refuses a symlink only as the last component of the path; links among its directories
// are still followed.
constexpr int kOpenFlags = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;

// Must run straight after the system call, before anything else can change errno. A result of 0 is
// no error: for a read it means the end of the file.
Io io_of(ssize_t result) {
  if (result < 0) return {0, errno};
  return {static_cast<size_t>(result), 0};
}

// Byte 0, length 1, of .jhr: where every JAM writer on Linux locks.
int lock_byte_zero(int fd, short type) {
  // Zeroed as a whole because F_OFD_SETLK demands an l_pid of 0.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = 0;
  lock.l_len = 1;
  int r;
  while ((r = fcntl(fd, F_OFD_SETLK, &lock)) != 0 && errno == EINTR) {
  }
  return r;
}

class SystemClock final : public Clock {
 public:
  Time now() override { return std::chrono::steady_clock::now(); }
  void sleep_for(Duration span) override { std::this_thread::sleep_for(span); }
};

}  // namespace

PosixJamFiles::PosixJamFiles(const std::string& jhr_path, const std::string& jdx_path) {
  jhr_.path = jhr_path;
  jdx_.path = jdx_path;
}

PosixJamFiles::~PosixJamFiles() {
  close_one(jhr_);  // closing the descriptor for writing releases the lock
  close_one(jdx_);
}

std::unique_ptr<PosixJamFiles> PosixJamFiles::open(const std::string& jhr_path,
                                                   const std::string& jdx_path,
                                                   Failure& failure) {
  std::unique_ptr<PosixJamFiles> files(new PosixJamFiles(jhr_path, jdx_path));
  failure = open_one(files->jhr_);
  if (!failure) failure = open_one(files->jdx_);
  // The destructor closes what was opened, so a .jdx that fails does not leave .jhr open.
  if (failure) files.reset();
  return files;
}

Failure PosixJamFiles::open_one(OneFile& f) {
  f.for_reading = ::open(f.path.c_str(), O_RDONLY | kOpenFlags);
  if (f.for_reading < 0) return {Problem::kOpen, errno};
  struct stat st {};
  if (fstat(f.for_reading, &st) != 0) return {Problem::kOpen, errno};
  if (!S_ISREG(st.st_mode)) return {Problem::kNotRegularFile};
  f.device = st.st_dev;
  f.inode = st.st_ino;
  return {};
}

Failure PosixJamFiles::open_one_for_writing(OneFile& f) {
  // Opened for reading too, since read_at moves to this descriptor once it exists.
  f.for_writing = ::open(f.path.c_str(), O_RDWR | kOpenFlags);
  if (f.for_writing < 0) return {Problem::kOpenForWriting, errno};
  struct stat st {};
  if (fstat(f.for_writing, &st) != 0) return {Problem::kOpenForWriting, errno};
  if (st.st_dev != f.device || st.st_ino != f.inode) return {Problem::kNotTheScannedFiles};
  return {};
}

void PosixJamFiles::close_one(OneFile& f) {
  for (int* fd : {&f.for_reading, &f.for_writing}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

Failure PosixJamFiles::open_for_writing() {
  Failure failure = open_one_for_writing(jhr_);
  if (!failure) failure = open_one_for_writing(jdx_);
  if (failure) {
    // Both go back to -1, even if only .jdx failed, so read_at falls back to the scan's
    // descriptors and the destructor closes nothing twice.
    for (OneFile* f : {&jhr_, &jdx_}) {
      if (f->for_writing >= 0) ::close(f->for_writing);
      f->for_writing = -1;
    }
  }
  return failure;
}

Io PosixJamFiles::size(BaseFile file, uint64_t& bytes) {
  struct stat st {};
  if (fstat(of(file).for_reading, &st) != 0) return {0, errno};
  bytes = static_cast<uint64_t>(st.st_size);
  return {};
}

Io PosixJamFiles::read_at(BaseFile file, uint64_t offset, char* to, size_t count) {
  const OneFile& f = of(file);
  const int fd = f.for_writing >= 0 ? f.for_writing : f.for_reading;
  ssize_t r;
  while ((r = pread(fd, to, count, static_cast<off_t>(offset))) < 0 && errno == EINTR) {
  }
  return io_of(r);
}

Io PosixJamFiles::write_at(BaseFile file, uint64_t offset, const char* from, size_t count) {
  ssize_t r;
  // Only an interrupted call is repeated here; a short count goes back to the caller, which has to
  // write the rest.
  while ((r = pwrite(of(file).for_writing, from, count, static_cast<off_t>(offset))) < 0 &&
         errno == EINTR) {
  }
  return io_of(r);
}

JamFiles::Lock PosixJamFiles::try_lock(int& error) {
  if (lock_byte_zero(jhr_.for_writing, F_WRLCK) == 0) return Lock::kHeld;
  error = errno;
  // Either errno means a conflicting lock, worth another try; any other ends the attempts at once.
  return error == EAGAIN || error == EACCES ? Lock::kBusy : Lock::kFailed;
}

void PosixJamFiles::unlock() { lock_byte_zero(jhr_.for_writing, F_UNLCK); }

Failure PosixJamFiles::check_paths() {
  for (const OneFile* f : {&jhr_, &jdx_}) {
    struct stat st {};
    // lstat, not stat: a symlink now in the file's place has its own inode and so counts as a
    // replacement, even if it leads to the old file.
    if (lstat(f->path.c_str(), &st) != 0) {
      if (errno == ENOENT || errno == ENOTDIR) return {Problem::kReplaced};
      return {Problem::kCheckPaths, errno};
    }
    if (st.st_dev != f->device || st.st_ino != f->inode) return {Problem::kReplaced};
  }
  return {};
}

Clock& system_clock() {
  static SystemClock clock;
  return clock;
}

}  // namespace vf::jam
