/*
 * Holds one descriptor in the shared layer state, closing the previous one before storing another.
 */
#include "dosfile/pin.h"

#include "dosfile/host_calls.h"
#include "dosfile/layer_state.h"

namespace vf::dos::detail {

void keep_pinned(int fd) {
  release_pin();
  state().pinned_fd = fd;
}

void release_pin() {
  close_quietly(state().pinned_fd);
  state().pinned_fd = -1;
}

}  // namespace vf::dos::detail
