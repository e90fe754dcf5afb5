// A host for tests that passes every call on to another host (the real one
// by default); a test overrides only the calls it watches or changes.
#pragma once

#include <string>
#include <vector>

#include "runtime/host.h"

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
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override {
    return inner_.statx(dirfd, path, flags, mask, out);
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    return inner_.faccessat(dirfd, path, mode, flags);
  }
  int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                unsigned flags) override {
    return inner_.renameat2(from_dirfd, from, to_dirfd, to, flags);
  }
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override {
    return inner_.poll(fds, count, timeout_ms);
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return inner_.ioctl(fd, request, argument);
  }
  int tcgetattr(int fd, struct termios* modes) override { return inner_.tcgetattr(fd, modes); }
  int tcsetattr(int fd, int when, const struct termios* modes) override {
    return inner_.tcsetattr(fd, when, modes);
  }

 protected:
  vf::host::Host& inner_;
};

// Notes the name and flags of every open, then passes it on.
class OpenLog final : public ForwardingHost {
 public:
  using ForwardingHost::ForwardingHost;
  struct Open {
    std::string name;
    int flags;
  };
  std::vector<Open> opens;

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    opens.push_back({path, flags});
    return inner_.openat(dirfd, path, flags, mode);
  }
};

}  // namespace vftest
