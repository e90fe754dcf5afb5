/*
 * Writes bytes to a descriptor until the first error, which sets a lasting flag that makes later
 * ordinary writes return at once.
 */
#include "console/sinks.h"

#include <cerrno>
#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/writes.h"

namespace vf {

void FdSink::write(std::string_view bytes) {
  if (failed_ || bytes.empty()) return;
  if (const int error = write_fully(fd_, bytes)) fail(error);
}

void FdSink::write_anyway(std::string_view bytes) {
  // The result is ignored here, since fail() has already reported the first error.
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
