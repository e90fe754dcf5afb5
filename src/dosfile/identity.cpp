/*
 * Builds file identities from both stat forms and holds at most one pinned descriptor in the
 * layer's state.
 */
#include "dosfile/identity.h"

#include <sys/sysmacros.h>

#include "dosfile/host_calls.h"
#include "dosfile/layer_state.h"

namespace vf {

FileIdentity identity_from(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

FileIdentity identity_from(const struct ::statx& st) {
  // makedev joins the two halves into the form st_dev has, so both overloads compare equal for one
  // file.
  return {static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, true};
}

}  // namespace vf

namespace vf::dos::detail {

void keep_pinned(int fd) {
  // Must come first: overwriting the field would leak the old descriptor.
  release_pin();
  state().pinned_fd = fd;
}

void release_pin() {
  close_quietly(state().pinned_fd);
  state().pinned_fd = -1;
}

}  // namespace vf::dos::detail
