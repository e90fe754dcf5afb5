// Inside the DOS layer: the host calls it makes, through the host seam
// (runtime/host.h), each retried while a signal interrupts it unless its row
// says otherwise; and the descriptor the layer owns until it hands it on.
//
// Each returns what the host call returns and leaves the error in errno.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>

#include "runtime/host.h"

namespace vf::dos::detail {

// One wrapper per host call, made from its row: the same name and parameters
// as the Host member it calls, made again while a signal interrupts it if the
// row says so. The loop stands in each wrapper, with no function object
// between, so that a call costs what the Host call costs.
namespace calls {
#define VF_HOST_WRAPPER(kind, method, name, Ret, params, args, real, seen, eintr) \
  inline Ret method params {                                                     \
    for (;;) {                                                                   \
      const Ret result = host::host().method args;                               \
      if (host::Eintr::eintr == host::Eintr::Once || result >= 0 || errno != EINTR) \
        return result;                                                           \
    }                                                                            \
  }
VF_HOST_CALLS(VF_HOST_WRAPPER)
#undef VF_HOST_WRAPPER
}  // namespace calls

// The calls as the layer uses them, their fixed arguments given.

int open_at(int dirfd, const char* name, int flags, mode_t mode = 0);
int stat_fd(int fd, struct stat& st);
int stat_at(int dirfd, const char* name, struct stat& st);
ssize_t read_fd(int fd, void* buffer, size_t count);
ssize_t write_fd(int fd, const void* buffer, size_t count);
ssize_t read_dir_block(int fd, void* buffer, size_t size);
int unlink_at(int dirfd, const char* name);
int test_lock(int fd, struct flock& lock);
int set_fd_flags(int fd, int flags);
// statx of an open descriptor, and of an entry (never following a symlink of
// the entry itself), asking for type, mode, owner, inode and size.
int stat_open(int fd, struct ::statx& st);
int stat_entry(int dirfd, const char* name, struct ::statx& st);
// Whether this process may write the file open on `fd` (faccessat W_OK,
// effective ids, on the descriptor itself): 0 or -1 with errno.
int may_write(int fd);
// Renames an entry within one directory without replacing anything.
int rename_no_replace(int dirfd, const char* from, const char* to);
// Reads and writes at a position of the file, leaving the descriptor's offset alone.
ssize_t read_fd_at(int fd, void* buffer, size_t count, uint64_t offset);
ssize_t write_fd_at(int fd, const void* buffer, size_t count, uint64_t offset);
// Takes (F_WRLCK) or releases (F_UNLCK) an open-file-description record lock on
// [start, start + length), without waiting.
int set_region_lock(int fd, short type, uint64_t start, uint64_t length);
// Closes and drops whatever the host reports (the descriptor is gone either way).
void close_quietly(int fd);

// A descriptor that the layer owns only until it hands it on.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_;
};

}  // namespace vf::dos::detail
