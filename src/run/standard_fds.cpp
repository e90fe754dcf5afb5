/*
 * Probes descriptors 0 to 2 in rising order through the host seam and plugs each closed one,
 * stopping at the first failure.
 */
#include "run/standard_fds.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "runtime/host.h"

namespace vf {
namespace {

bool is_closed(int fd) {
  struct stat st;
  // An fstat that fails for any reason but EBADF still counts as open.
  return host::host().fstat(fd, &st) != 0 && errno == EBADF;
}

}  // namespace

StandardDescriptors open_standard_descriptors() {
  StandardDescriptors standard;
  for (int fd = 0; fd <= 2; ++fd) {
    if (!is_closed(fd)) continue;
    if (fd == 1) standard.output_was_closed = true;
    // Every lower number is taken, so the open gets this one.
    const int opened = host::host().openat(AT_FDCWD, "/dev/null", O_RDWR | O_NOCTTY, 0);
    if (opened == fd) continue;
    // An open that succeeded under another number set no errno, so EBADF is recorded instead.
    standard.error = opened < 0 ? errno : EBADF;
    if (opened >= 0) host::host().close(opened);
    standard.failed_fd = fd;
    break;
  }
  return standard;
}

const char* standard_name(int fd) {
  switch (fd) {
    case 0: return "standard input";
    case 1: return "standard output";
    default: return "standard error";
  }
}

}  // namespace vf
