// The delete service the purge calls, and the pinned identity of the file
// whose header was read (the protocol is told in dosfile/identity.h).
#pragma once

#include <cstdint>

#include "runtime/text.h"
#include "dosfile/identity.h"

namespace vf {

// The file a handle was opened on; not known for a handle that is not open.
// Pins it: device and inode alone would not tell a file replaced by another
// one that got the freed inode number; so after this call the handle's close
// keeps the file referenced until the delete (or the next such close, or the
// end).
FileIdentity pin_identity(int16_t handle);

// Removes the one file that the path names, found by a search of its own in a
// transfer area of its own. Raises kErrorPathFileAccess when DOS denies
// access (a read-only file, a busy one), kErrorFileNotFound when the file is
// gone or DOS refuses for another reason. When `expected` is known, the file
// is removed only if the path still names that very file, checked after it
// was renamed aside and before it is unlinked; if it names another one,
// nothing is removed and kErrorFileNotFound is raised, unless that other file
// cannot go back as a new file took its name: then it stays under its
// private name, standard error tells where, and false comes back. True when
// the file was removed.
bool delete_file(const Text& path, const FileIdentity& expected);

// The same for the file the library's last search found, reached through the
// directory that search listed, so that no length of path stands in the way.
bool delete_found_file(const FileIdentity& expected);

}  // namespace vf
