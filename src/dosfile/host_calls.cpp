/*
 * Passes the layer's file operations on to the calls wrappers with their fixed flags filled in,
 * and implements how OwnedFd gives up or replaces a descriptor. Results and errno come back as the
 * wrapper left them, so a caller has to read errno before its next host call.
 */
#include "dosfile/host_calls.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>  // renameat2, RENAME_NOREPLACE

#include "runtime/host.h"

namespace vf::dos::detail {

int open_at(int dirfd, const char* name, int flags, mode_t mode) {
  return calls::openat(dirfd, name, flags, mode);
}
int stat_fd(int fd, struct stat& st) { return calls::fstat(fd, &st); }
int stat_at(int dirfd, const char* name, struct stat& st) {
  return calls::fstatat(dirfd, name, &st);
}
ssize_t read_fd(int fd, void* buffer, size_t count) { return calls::read(fd, buffer, count); }
ssize_t write_fd(int fd, const void* buffer, size_t count) {
  return calls::write(fd, buffer, count);
}
ssize_t read_dir_block(int fd, void* buffer, size_t size) {
  return calls::getdents(fd, buffer, size);
}
int unlink_at(int dirfd, const char* name) { return calls::unlinkat(dirfd, name, 0); }
int test_lock(int fd, struct flock& lock) { return calls::lock_test(fd, &lock); }
int set_fd_flags(int fd, int flags) { return calls::set_flags(fd, flags); }

// The immutable and append-only bits need no flag here: statx reports attributes whatever the
// mask, and stx_attributes_mask tells which ones count.
constexpr unsigned kStatxWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE;

int stat_open(int fd, struct ::statx& st) {
  return calls::statx(fd, "", AT_EMPTY_PATH, kStatxWanted, &st);
}
int stat_entry(int dirfd, const char* name, struct ::statx& st) {
  return calls::statx(dirfd, name, AT_SYMLINK_NOFOLLOW, kStatxWanted, &st);
}
int may_write(int fd) { return calls::faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH); }
int rename_no_replace(int dirfd, const char* from, const char* to) {
  return calls::renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE);
}
ssize_t read_fd_at(int fd, void* buffer, size_t count, uint64_t offset) {
  return calls::pread(fd, buffer, count, static_cast<off_t>(offset));
}
ssize_t write_fd_at(int fd, const void* buffer, size_t count, uint64_t offset) {
  return calls::pwrite(fd, buffer, count, static_cast<off_t>(offset));
}
int set_region_lock(int fd, short type, uint64_t start, uint64_t length) {
  // Zeroed because an open-file-description lock requires l_pid to be 0. A length of 0 reaches to
  // the end of the file, however far it grows.
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(start);
  lock.l_len = static_cast<off_t>(length);
  return calls::ofd_lock(fd, &lock);
}
void close_quietly(int fd) {
  if (fd >= 0) calls::close(fd);
}

// Releasing before resetting keeps a self-move from closing the descriptor: fd_ is already -1 when
// reset looks for an old one.
OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  reset(other.release());
  return *this;
}

int OwnedFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::reset(int fd) {
  int old = fd_;
  fd_ = fd;
  if (old >= 0) {
    // Callers run reset(open_at(...)) and then read errno, so closing the old descriptor must not
    // overwrite a failed open's error.
    int saved = errno;
    close_quietly(old);
    errno = saved;
  }
}

}  // namespace vf::dos::detail
