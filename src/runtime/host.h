// The host seam: every call the DOS layer and the console make into Linux
// goes through Host.
//
// They call host() for each of them, so a test can install a Host of its
// own (tests/support/fault_host.h) that counts the calls, makes one of them
// fail or come back short, or changes the file system just before one of
// them runs. Each call returns what the Linux call returns and leaves the
// error in errno.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <termios.h>

#include <cstddef>
#include <cstdint>

namespace vf::host {

// The kinds of host call, for counting and for aiming a fault.
enum class Call : uint8_t {
  OpenAt,    // openat
  Fstat,     // fstat of an open descriptor
  FstatAt,   // fstatat, never following a symlink of the entry itself
  Read,      // read
  Write,     // write
  Close,     // close
  GetDents,  // getdents64: one block of directory entries
  UnlinkAt,  // unlinkat
  LockTest,  // fcntl F_GETLK: is a conflicting record lock held elsewhere?
  SetFlags,  // fcntl F_SETFL
  Statx,     // statx: type, mode, owner, attributes (immutable, append-only)
  AccessAt,  // faccessat: may this process write the entry?
  RenameAt,  // renameat2
  Poll,      // poll: wait until a descriptor can take more
  Ioctl,     // ioctl
  TcGetAttr, // tcgetattr
  TcSetAttr, // tcsetattr
  PRead,     // pread: a read at a position, leaving the descriptor's offset alone
  PWrite,    // pwrite: a write at a position
  OfdLock,   // fcntl F_OFD_SETLK: an open-file-description record lock taken or released
  Count_
};

const char* call_name(Call call);

class Host {
 public:
  virtual ~Host() = default;
  virtual int openat(int dirfd, const char* path, int flags, mode_t mode) = 0;
  virtual int fstat(int fd, struct stat* st) = 0;
  virtual int fstatat(int dirfd, const char* path, struct stat* st) = 0;
  virtual ssize_t read(int fd, void* buffer, size_t count) = 0;
  virtual ssize_t write(int fd, const void* buffer, size_t count) = 0;
  virtual int close(int fd) = 0;
  virtual ssize_t getdents(int fd, void* buffer, size_t size) = 0;
  virtual int unlinkat(int dirfd, const char* path, int flags) = 0;
  virtual int lock_test(int fd, struct flock* lock) = 0;
  virtual int set_flags(int fd, int flags) = 0;
  virtual int statx(int dirfd, const char* path, int flags, unsigned mask,
                    struct ::statx* out) = 0;
  virtual int faccessat(int dirfd, const char* path, int mode, int flags) = 0;
  virtual int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                        unsigned flags) = 0;
  virtual int poll(struct pollfd* fds, nfds_t count, int timeout_ms) = 0;
  virtual int ioctl(int fd, unsigned long request, void* argument) = 0;
  virtual int tcgetattr(int fd, struct termios* modes) = 0;
  virtual int tcsetattr(int fd, int when, const struct termios* modes) = 0;
  virtual ssize_t pread(int fd, void* buffer, size_t count, off_t offset) = 0;
  virtual ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) = 0;
  virtual int ofd_lock(int fd, struct flock* lock) = 0;
};

// Linux itself.
Host& real_host();

namespace detail {
extern Host* g_current_host;
}  // namespace detail

// The host the layer calls now: the real one unless a test installed another.
// Inline: every host call asks for it.
inline Host& host() { return *detail::g_current_host; }

// Installs `replacement` (nullptr: the real host again); returns the one before.
Host* install(Host* replacement);

// Installs a host for the lifetime of the object, then puts the old one back.
class ScopedHost {
 public:
  explicit ScopedHost(Host& replacement) : previous_(install(&replacement)) {}
  ~ScopedHost() { install(previous_); }
  ScopedHost(const ScopedHost&) = delete;
  ScopedHost& operator=(const ScopedHost&) = delete;

 private:
  Host* previous_;
};

}  // namespace vf::host
