// Which file a DOS handle was opened on.
#pragma once

#include <cstdint>

namespace vf {

// Device and inode of the file, recorded at the open.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;
};

}  // namespace vf
