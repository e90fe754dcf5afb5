#include "console/sinks.h"

#include <unistd.h>

#include <cerrno>

namespace vf {

void FdSink::write(std::string_view bytes) {
  if (bytes.empty()) return;
  [[maybe_unused]] ssize_t ignored = ::write(fd_, bytes.data(), bytes.size());
}

void TerminalSink::write(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace vf
