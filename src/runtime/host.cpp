/*
 * Expands the rows of VF_HOST_CALLS into a host that passes each call straight to Linux and into
 * the names of the calls, and keeps the pointer that host() reads and install swaps.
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
#define VF_HOST_LINUX(kind, method, name, Ret, params, args, real, seen, eintr) \
  Ret method params override { return static_cast<Ret>(real); }
  VF_HOST_CALLS(VF_HOST_LINUX)
#undef VF_HOST_LINUX
};

LinuxHost g_linux;

}  // namespace

namespace detail {
Host* g_current_host = &g_linux;
}  // namespace detail

const char* call_name(Call call) {
  switch (call) {
#define VF_HOST_NAME(kind, method, name, Ret, params, args, real, seen, eintr) \
  case Call::kind:                                                              \
    return name;
    VF_HOST_CALLS(VF_HOST_NAME)
#undef VF_HOST_NAME
    case Call::Count_: break;
  }
  return "?";
}

Host& real_host() { return g_linux; }

// nullptr stands for Linux itself, given and returned.
Host* install(Host* replacement) {
  Host* previous = detail::g_current_host;
  detail::g_current_host = replacement ? replacement : &g_linux;
  // Linux goes back as nullptr, which install accepts, so a saved result can be handed in again to
  // restore whichever host came before.
  return previous == &g_linux ? nullptr : previous;
}

}  // namespace vf::host
