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

// Whether the DOS layer's wrapper of a call (dosfile/host_calls.h) makes it
// again while a signal interrupts it.
enum class Eintr : uint8_t { Retry, Once };

// Every host call, one row each; the kinds, the interface, Linux itself, the
// names, the forwarding host of the tests and the layer's wrappers are all
// made from these rows, so a new call is one row here. A row gives:
//   kind     the Call that counts it and aims a fault at it
//   method   the Host member (and the layer's wrapper) that makes it
//   name     what a test's message calls it
//   Ret      what it returns
//   params   its parameters, args: the same names as passed on
//   real     the Linux call that realises it
//   seen     what a forwarding host sees of it: the descriptor it is made on
//            (the directory of an *at call, the first of a poll), then the
//            entry an *at call names, then the byte count of a read or write
//   eintr    whether its wrapper retries on EINTR (close never: the
//            descriptor is gone either way; poll neither: its timeout would
//            start again)
#define VF_HOST_CALLS(X)                                                                      \
  /* openat */                                                                                \
  X(OpenAt, openat, "openat", int, (int dirfd, const char* path, int flags, mode_t mode),       \
    (dirfd, path, flags, mode), (::openat(dirfd, path, flags, mode)), (dirfd, path), Retry)     \
  /* fstat of an open descriptor */                                                           \
  X(Fstat, fstat, "fstat", int, (int fd, struct stat* st), (fd, st), (::fstat(fd, st)), (fd),   \
    Retry)                                                                                    \
  /* fstatat, never following a symlink of the entry itself */                                \
  X(FstatAt, fstatat, "fstatat", int, (int dirfd, const char* path, struct stat* st),           \
    (dirfd, path, st), (::fstatat(dirfd, path, st, AT_SYMLINK_NOFOLLOW)), (dirfd, path), Retry) \
  /* read */                                                                                  \
  X(Read, read, "read", ssize_t, (int fd, void* buffer, size_t count), (fd, buffer, count),     \
    (::read(fd, buffer, count)), (fd, nullptr, &count), Retry)                                \
  /* write */                                                                                 \
  X(Write, write, "write", ssize_t, (int fd, const void* buffer, size_t count),                 \
    (fd, buffer, count), (::write(fd, buffer, count)), (fd, nullptr, &count), Retry)          \
  /* close */                                                                                 \
  X(Close, close, "close", int, (int fd), (fd), (::close(fd)), (fd), Once)                      \
  /* getdents64: one block of directory entries */                                            \
  X(GetDents, getdents, "getdents", ssize_t, (int fd, void* buffer, size_t size),               \
    (fd, buffer, size), (::syscall(SYS_getdents64, fd, buffer, size)), (fd), Retry)           \
  /* unlinkat */                                                                              \
  X(UnlinkAt, unlinkat, "unlinkat", int, (int dirfd, const char* path, int flags),              \
    (dirfd, path, flags), (::unlinkat(dirfd, path, flags)), (dirfd, path), Retry)             \
  /* fcntl F_GETLK: is a conflicting record lock held elsewhere? */                           \
  X(LockTest, lock_test, "lock test", int, (int fd, struct flock* lock), (fd, lock),            \
    (::fcntl(fd, F_GETLK, lock)), (fd), Retry)                                                \
  /* fcntl F_SETFL */                                                                         \
  X(SetFlags, set_flags, "set flags", int, (int fd, int flags), (fd, flags),                    \
    (::fcntl(fd, F_SETFL, flags)), (fd), Retry)                                               \
  /* statx: type, mode, owner, attributes (immutable, append-only) */                         \
  X(Statx, statx, "statx", int,                                                               \
    (int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out),             \
    (dirfd, path, flags, mask, out), (::statx(dirfd, path, flags, mask, out)), (dirfd, path), \
    Retry)                                                                                    \
  /* faccessat: may this process write the entry? */                                          \
  X(AccessAt, faccessat, "faccessat", int, (int dirfd, const char* path, int mode, int flags),  \
    (dirfd, path, mode, flags), (::faccessat(dirfd, path, mode, flags)), (dirfd, path), Retry)  \
  /* renameat2 */                                                                             \
  X(RenameAt, renameat2, "renameat2", int,                                                    \
    (int from_dirfd, const char* from, int to_dirfd, const char* to, unsigned flags),         \
    (from_dirfd, from, to_dirfd, to, flags), (::renameat2(from_dirfd, from, to_dirfd, to, flags)), \
    (from_dirfd, from), Retry)                                                                \
  /* poll: wait until a descriptor can take more */                                           \
  X(Poll, poll, "poll", int, (struct pollfd* fds, nfds_t count, int timeout_ms),                \
    (fds, count, timeout_ms), (::poll(fds, count, timeout_ms)),                               \
    (fds && count ? fds[0].fd : -1), Once)                                                    \
  /* ioctl */                                                                                 \
  X(Ioctl, ioctl, "ioctl", int, (int fd, unsigned long request, void* argument),                \
    (fd, request, argument), (::ioctl(fd, request, argument)), (fd), Retry)                   \
  /* tcgetattr */                                                                             \
  X(TcGetAttr, tcgetattr, "tcgetattr", int, (int fd, struct termios* modes), (fd, modes),       \
    (::tcgetattr(fd, modes)), (fd), Retry)                                                    \
  /* tcsetattr */                                                                             \
  X(TcSetAttr, tcsetattr, "tcsetattr", int, (int fd, int when, const struct termios* modes),    \
    (fd, when, modes), (::tcsetattr(fd, when, modes)), (fd), Retry)                           \
  /* pread: a read at a position, leaving the descriptor's offset alone */                    \
  X(PRead, pread, "pread", ssize_t, (int fd, void* buffer, size_t count, off_t offset),         \
    (fd, buffer, count, offset), (::pread(fd, buffer, count, offset)), (fd, nullptr, &count), \
    Retry)                                                                                    \
  /* pwrite: a write at a position */                                                         \
  X(PWrite, pwrite, "pwrite", ssize_t, (int fd, const void* buffer, size_t count, off_t offset), \
    (fd, buffer, count, offset), (::pwrite(fd, buffer, count, offset)), (fd, nullptr, &count), \
    Retry)                                                                                    \
  /* fcntl F_OFD_SETLK: an open-file-description record lock taken or released */            \
  X(OfdLock, ofd_lock, "OFD lock", int, (int fd, struct flock* lock), (fd, lock),               \
    (::fcntl(fd, F_OFD_SETLK, lock)), (fd), Retry)

// A row's parenthesised list, unwrapped.
#define VF_HOST_ITEMS(...) __VA_ARGS__

// The kinds of host call, for counting and for aiming a fault.
enum class Call : uint8_t {
#define VF_HOST_KIND(kind, method, name, Ret, params, args, real, seen, eintr) kind,
  VF_HOST_CALLS(VF_HOST_KIND)
#undef VF_HOST_KIND
  Count_
};

const char* call_name(Call call);

class Host {
 public:
  virtual ~Host() = default;
#define VF_HOST_VIRTUAL(kind, method, name, Ret, params, args, real, seen, eintr) \
  virtual Ret method params = 0;
  VF_HOST_CALLS(VF_HOST_VIRTUAL)
#undef VF_HOST_VIRTUAL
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
