// Writing to a descriptor through the host seam, whatever kind of file it is.
#pragma once

#include <string_view>

namespace vf {

// Writes all of `bytes` to `fd` through the host seam: a short write is
// completed, an interrupted one made again, and one that would block (a
// non-blocking descriptor that is full) waits in poll until the descriptor
// can take more. Returns 0, or the errno of the failure that stopped it.
int write_fully(int fd, std::string_view bytes);

}  // namespace vf
