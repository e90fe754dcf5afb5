#include "runtime/writes.h"

#include <poll.h>

#include <cerrno>

#include "runtime/host.h"

namespace vf {
namespace {

// Waits until `fd` can take more; 0, or the errno of a failed wait.
int wait_writable(int fd) {
  pollfd p{fd, POLLOUT, 0};
  while (host::host().poll(&p, 1, -1) < 0)
    if (errno != EINTR) return errno;
  return 0;
}

}  // namespace

int write_fully(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = host::host().write(fd, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<size_t>(n));
    } else if (n == 0) {
      return EIO;  // takes nothing and says no more: asking again would never end
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      if (const int error = wait_writable(fd)) return error;
    } else if (errno != EINTR) {
      return errno;
    }
  }
  return 0;
}

}  // namespace vf
