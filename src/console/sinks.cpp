#include "console/sinks.h"

#include <poll.h>

#include <cerrno>
#include <cstring>

#include "console/diagnostics.h"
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

void FdSink::write(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (const int error = write_fully(fd_, bytes)) fail(error);
}

void FdSink::write_anyway(std::string_view bytes) {
  if (failed_)
    write_fully(fd_, bytes);
  else
    write(bytes);
}

void FdSink::fail(int error) {
  if (failed_) return;
  failed_ = true;
  report_problem(std::string("standard output: ") + std::strerror(error) +
                 "; the report is incomplete");
}

}  // namespace vf
