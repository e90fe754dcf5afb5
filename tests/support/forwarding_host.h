// A host for tests that passes every call on to another host (the real one
// by default). Every call goes through pass() on its way there: a host that
// watches all calls alike overrides pass(); one that watches or changes a
// few calls overrides those and passes them on itself.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/host.h"

namespace vf::host {

class ForwardingHost : public Host {
 public:
  explicit ForwardingHost(Host& inner = real_host()) : inner_(inner) {}

  int openat(int dirfd, const char* path, int flags, mode_t mode) override {
    return as_int(through({Call::OpenAt, dirfd, path},
                          [&] { return inner_.openat(dirfd, path, flags, mode); }));
  }
  int fstat(int fd, struct stat* st) override {
    return as_int(through({Call::Fstat, fd}, [&] { return inner_.fstat(fd, st); }));
  }
  int fstatat(int dirfd, const char* path, struct stat* st) override {
    return as_int(
        through({Call::FstatAt, dirfd, path}, [&] { return inner_.fstatat(dirfd, path, st); }));
  }
  ssize_t read(int fd, void* buffer, size_t count) override {
    return through({Call::Read, fd, nullptr, &count},
                   [&] { return inner_.read(fd, buffer, count); });
  }
  ssize_t write(int fd, const void* buffer, size_t count) override {
    return through({Call::Write, fd, nullptr, &count},
                   [&] { return inner_.write(fd, buffer, count); });
  }
  int close(int fd) override {
    return as_int(through({Call::Close, fd}, [&] { return inner_.close(fd); }));
  }
  ssize_t getdents(int fd, void* buffer, size_t size) override {
    return through({Call::GetDents, fd}, [&] { return inner_.getdents(fd, buffer, size); });
  }
  int unlinkat(int dirfd, const char* path, int flags) override {
    return as_int(through({Call::UnlinkAt, dirfd, path},
                          [&] { return inner_.unlinkat(dirfd, path, flags); }));
  }
  int lock_test(int fd, struct flock* lock) override {
    return as_int(through({Call::LockTest, fd}, [&] { return inner_.lock_test(fd, lock); }));
  }
  int set_flags(int fd, int flags) override {
    return as_int(through({Call::SetFlags, fd}, [&] { return inner_.set_flags(fd, flags); }));
  }
  int statx(int dirfd, const char* path, int flags, unsigned mask, struct ::statx* out) override {
    return as_int(through({Call::Statx, dirfd, path},
                          [&] { return inner_.statx(dirfd, path, flags, mask, out); }));
  }
  int faccessat(int dirfd, const char* path, int mode, int flags) override {
    return as_int(through({Call::AccessAt, dirfd, path},
                          [&] { return inner_.faccessat(dirfd, path, mode, flags); }));
  }
  int renameat2(int from_dirfd, const char* from, int to_dirfd, const char* to,
                unsigned flags) override {
    return as_int(through({Call::RenameAt, from_dirfd, from},
                          [&] { return inner_.renameat2(from_dirfd, from, to_dirfd, to, flags); }));
  }
  int poll(struct pollfd* fds, nfds_t count, int timeout_ms) override {
    return as_int(through({Call::Poll, fds && count ? fds[0].fd : -1},
                          [&] { return inner_.poll(fds, count, timeout_ms); }));
  }
  int ioctl(int fd, unsigned long request, void* argument) override {
    return as_int(through({Call::Ioctl, fd}, [&] { return inner_.ioctl(fd, request, argument); }));
  }
  int tcgetattr(int fd, struct termios* modes) override {
    return as_int(through({Call::TcGetAttr, fd}, [&] { return inner_.tcgetattr(fd, modes); }));
  }
  int tcsetattr(int fd, int when, const struct termios* modes) override {
    return as_int(
        through({Call::TcSetAttr, fd}, [&] { return inner_.tcsetattr(fd, when, modes); }));
  }
  ssize_t pread(int fd, void* buffer, size_t count, off_t offset) override {
    return through({Call::PRead, fd, nullptr, &count},
                   [&] { return inner_.pread(fd, buffer, count, offset); });
  }
  ssize_t pwrite(int fd, const void* buffer, size_t count, off_t offset) override {
    return through({Call::PWrite, fd, nullptr, &count},
                   [&] { return inner_.pwrite(fd, buffer, count, offset); });
  }
  int ofd_lock(int fd, struct flock* lock) override {
    return as_int(through({Call::OfdLock, fd}, [&] { return inner_.ofd_lock(fd, lock); }));
  }

 protected:
  // A call on its way to the inner host, as pass() sees it.
  struct Passing {
    Call kind;
    int fd = -1;                 // the descriptor it is made on (the directory of an *at call,
                                 // the first of a poll); -1: none
    const char* path = nullptr;  // the entry an *at call names (a rename: its old name)
    size_t* count = nullptr;     // a read or write (at a position too): the most bytes it may
                                 // move; pass() may lower it
  };

  // The call itself, made on the inner host with the count as it stands then.
  // A reference to the forwarding code: passing a call allocates nothing.
  class Make {
   public:
    template <class Forward>
    explicit Make(Forward& forward)
        : forward_(&forward),
          call_([](void* f) -> ssize_t { return (*static_cast<Forward*>(f))(); }) {}
    ssize_t operator()() const { return call_(forward_); }

   private:
    void* forward_;
    ssize_t (*call_)(void*);
  };

  // Makes the call, or answers it otherwise; returns what the call returns,
  // with errno set as the call leaves it.
  virtual ssize_t pass(const Passing& /*call*/, Make make) { return make(); }

  Host& inner_;

 private:
  template <class Forward>
  ssize_t through(const Passing& call, Forward forward) {
    return pass(call, Make(forward));
  }
  static int as_int(ssize_t result) { return static_cast<int>(result); }
};

}  // namespace vf::host

namespace vftest {

// Notes the name and flags of every open, then passes it on.
class OpenLog final : public vf::host::ForwardingHost {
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
