/*
 * Sorts errno values in two stages: dos_code's default marks an error as critical, and
 * critical_error_number then picks its run-time error.
 */
#include "dosfile/host_errors.h"

#include <cerrno>

#include "runtime/runerror.h"

namespace vf::dos::detail {

Code dos_code(int error) {
  switch (error) {
    case ENOENT: return Code::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Code::PathNotFound;
    case EMFILE:
    case ENFILE: return Code::TooManyOpenFiles;
    case ENOMEM: return Code::OutOfMemory;
    case EACCES:
    case EPERM:
    case EISDIR: return Code::AccessDenied;
    case EBADF: return Code::InvalidHandle;
    // An errno with no case above counts as critical, so adding a case here also stops that error
    // from ending the run.
    default: return Code::CriticalFailure;
  }
}

bool is_critical(int error) { return dos_code(error) == Code::CriticalFailure; }

uint16_t critical_error_number(int error) {
  switch (error) {
    case EROFS: return kErrorPermissionDenied;  // write-protected
    case ENXIO:
    case ENODEV: return kErrorDeviceUnavailable;  // unknown unit
    case ENOMEDIUM: return kErrorDiskNotReady;  // drive not ready
    case EMEDIUMTYPE: return kErrorDiskMedia;  // unknown media
    default: return kErrorDeviceIo;  // any other device failure
  }
}

void raise_if_critical(int error) {
  if (is_critical(error)) raise_host_error(critical_error_number(error), error);
}

Outcome host_failure(int error) { return host_failure(error, dos_code(error)); }

Outcome host_failure(int error, Code code) {
  // Comes before the return so that a caller's own code cannot mask a critical error: EROFS raises
  // kErrorPermissionDenied whatever `code` says.
  raise_if_critical(error);
  return {code, error};
}

}  // namespace vf::dos::detail
