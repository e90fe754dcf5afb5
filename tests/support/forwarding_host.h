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

#define VF_HOST_FORWARD(kind, method, name, Ret, params, args, real, seen, eintr)     \
  Ret method params override {                                                         \
    return static_cast<Ret>(                                                           \
        through({Call::kind, VF_HOST_ITEMS seen}, [&] { return inner_.method args; })); \
  }
  VF_HOST_CALLS(VF_HOST_FORWARD)
#undef VF_HOST_FORWARD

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
