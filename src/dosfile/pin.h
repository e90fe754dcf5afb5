// Inside the DOS layer: the descriptor pinned for a delete (identity.h,
// steps 2 and 6), kept in the layer's state.
#pragma once

namespace vf::dos::detail {

// Step 2: keeps `fd`, the host descriptor of a pinned handle being closed,
// open in place of the one pinned before (which is closed).
void keep_pinned(int fd);

// Step 6: closes the pinned descriptor, if any, dropping what the host reports.
void release_pin();

}  // namespace vf::dos::detail
