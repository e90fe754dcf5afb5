/*
 * Turns stat and statx results into identities that compare equal for one file.
 */
#include "dosfile/identity.h"

#include <sys/sysmacros.h>

namespace vf {

FileIdentity identity_from(const struct stat& st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
}

FileIdentity identity_from(const struct ::statx& st) {
  // statx splits the device number; makedev rejoins it to match st_dev.
  return {static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, true};
}

}  // namespace vf
