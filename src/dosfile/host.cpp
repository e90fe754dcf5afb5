/*
 * Routes host calls to Linux through one object that can be swapped. host() hands out the Host set
 * by install, or the shared LinuxHost when none is set; LinuxHost passes each call straight on,
 * leaving result and errno untouched, with no retry on a signal.
 */
#include "dosfile/host.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace vf::host {
namespace {

class LinuxHost final : public Host {
 public:
  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    return ::openat(dirfd, path, flags, mode);
  }
  int fstat(int fd, struct stat* st) override { return ::fstat(fd, st); }
  int fstatat(int dirfd, const char* path, struct stat* st) override {
    // Describes a symlink itself, so its target never stands in for the entry.
    return ::fstatat(dirfd, path, st, AT_SYMLINK_NOFOLLOW);
  }
  ssize_t read(int fd, void* buffer, size_t count) override { return ::read(fd, buffer, count); }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return ::write(fd, buffer, count);
  }
  int close(int fd) override { return ::close(fd); }
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    // Yields raw getdents64 records for the caller to walk; 0 marks the end of the directory.
    return ::syscall(SYS_getdents64, fd, buffer, size);
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return ::unlinkat(dirfd, path, flags);
  }
  // F_GETLK takes no lock: it overwrites `lock` with a conflicting one, or sets l_type to F_UNLCK.
  int lock_test(int fd, struct flock* lock) override { return ::fcntl(fd, F_GETLK, lock); }
  int set_flags(int fd, int flags) override { return ::fcntl(fd, F_SETFL, flags); }
};

LinuxHost g_linux;
Host* g_installed = nullptr;  // nullptr: Linux itself

}  // namespace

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
    case Call::Count_: break;
  }
  return "?";
}

Host& real_host() { return g_linux; }

Host& host() { return g_installed ? *g_installed : g_linux; }

// Hands back the old pointer so that the caller can restore it; nullptr brings Linux back. The
// replacement is not owned and must outlive its use here.
Host* install(Host* replacement) {
  Host* previous = g_installed;
  g_installed = replacement;
  return previous;
}

}  // namespace vf::host
