// The delete service the purge calls, and the identity of an open file.
#pragma once

#include <cstdint>

#include "console/text.h"

namespace vf {

// Which file a handle was opened on (device and inode, recorded at the open).
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
};

FileIdentity identity_of(int16_t handle);

// Removes the one file that the path names, found by a search of its own in a
// transfer area of its own. Raises run-time error 75 when DOS denies access
// (a read-only file), 53 when the file is gone or DOS refuses for another
// reason. When `expected` is known, the file is removed only if the path still
// names that very file; if it names another one, nothing is removed and 53 is raised.
void delete_file(const Text& path, const FileIdentity& expected);

}  // namespace vf
