/*
 * Forwards each Host call to the Linux call behind it, passing the result and errno through
 * unchanged. One global pointer names the host in use: host() reads it at every call and install
 * switches it, so callers follow a switch from their next call on. ScopedHost pairs two installs,
 * keeping what the first returned and handing it back at the end.
 */
#include "runtime/host.h"

#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>

namespace vf::host {
namespace {

class LinuxHost final : public Host {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    return ::openat(dirfd, path, flags, mode);
  }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int fstatat(int dirfd, const char* path, struct stat* st) override {
    return ::fstatat(dirfd, path, st, AT_SYMLINK_NOFOLLOW);
  }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int close(int fd) override { return ::close(fd); }
  // syscall() reports failure as -1 with errno set, like the wrappers around it, so callers need
  // no special case.
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    return ::syscall(SYS_getdents64, fd, buffer, size);
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return ::unlinkat(dirfd, path, flags);
  }
  // A result of 0 says only that the query worked. The answer is in `lock`, whose l_type becomes
  // F_UNLCK when nothing conflicts.
  int lock_test(int fd, struct flock* lock) override { return ::fcntl(fd, F_GETLK, lock); }
  // F_SETFL replaces the status flags as a set, so `flags` must include those that are to stay on.
  int set_flags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override {
    return ::statx(dirfd, path, flags, mask, out);
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    return ::faccessat(dirfd, path, mode, flags);
  }
  int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                unsigned flags) override {
    return ::renameat2(from_dirfd, from, to_dirfd, to, flags);
  }
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override {
    return ::poll(fds, count, timeout_ms);
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return ::ioctl(fd, request, argument);
  }
  int tcgetattr(int fd, struct termios* modes) override { return ::tcgetattr(fd, modes); }
  int tcsetattr(int fd, int when, const struct termios* modes) override {
    return ::tcsetattr(fd, when, modes);
  }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return ::pread(fd, buffer, count, offset);
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return ::pwrite(fd, buffer, count, offset);
  }
  // Does not wait: a conflicting lock makes it fail at once. The kernel requires l_pid to be 0 in
  // `lock`.
  int ofd_lock(int fd, struct flock* lock) override { return ::fcntl(fd, F_OFD_SETLK, lock); }
};

LinuxHost g_linux;

}  // namespace

namespace detail {
// Never null, since install turns nullptr into &g_linux; host() dereferences it unchecked.
Host* g_current_host = &g_linux;
}  // namespace detail

const char* call_name(Call call) {
  switch (call) {
    case Call::OpenAt: return "openat";
    case Call::Fstat: return "fstat";
    case Call::FstatAt: return "fstatat";
    case Call::Read: return "read";
    case Call::Write: return "write";
    case Call::Close: return "close";
    case Call::GetDents: return "getdents";
    case Call::UnlinkAt: return "unlinkat";
    case Call::LockTest: return "lock test";
    case Call::SetFlags: return "set flags";
    case Call::Statx: return "statx";
    case Call::AccessAt: return "faccessat";
    case Call::RenameAt: return "renameat2";
    case Call::Poll: return "poll";
    case Call::Ioctl: return "ioctl";
    case Call::TcGetAttr: return "tcgetattr";
    case Call::TcSetAttr: return "tcsetattr";
    case Call::PRead: return "pread";
    case Call::PWrite: return "pwrite";
    case Call::OfdLock: return "OFD lock";
    case Call::Count_: break;
  }
  return "?";
}

Host& real_host() { return g_linux; }

// nullptr stands for Linux itself, given and returned.
Host* install(Host* replacement) {
  // From the initial state, install(&a) returns nullptr, and install(nullptr) later restores
  // Linux. If b is installed over a, its call returns &a, so nested replacements must be undone in
  // reverse order.
  Host* previous = detail::g_current_host;
  detail::g_current_host = replacement ? replacement : &g_linux;
  return previous == &g_linux ? nullptr : previous;
}

}  // namespace vf::host
