// A host for tests that passes every call on to another host (the real one
// by default); a test overrides only the calls it watches or changes.
#pragma once

#include "dosfile/host.h"

namespace vftest {

class ForwardingHost : public vf::host::Host {
 public:
  explicit ForwardingHost(vf::host::Host& inner = vf::host::real_host()) : inner_(inner) {}

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    return inner_.openat(dirfd, path, flags, mode);
  }
  int fstat(int fd, struct stat* st) override { return inner_.fstat(fd, st); }
  int fstatat(int dirfd, const char* path, struct stat* st) override {
    return inner_.fstatat(dirfd, path, st);
  }
  ssize_t read(int fd, void* buffer, size_t count) override {
    return inner_.read(fd, buffer, count);
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return inner_.write(fd, buffer, count);
  }
  int close(int fd) override { return inner_.close(fd); }
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    return inner_.getdents(fd, buffer, size);
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return inner_.unlinkat(dirfd, path, flags);
  }
  int lock_test(int fd, struct flock* lock) override { return inner_.lock_test(fd, lock); }
  int set_flags(int fd, int flags) override { return inner_.set_flags(fd, flags); }

 protected:
  vf::host::Host& inner_;
};

}  // namespace vftest
