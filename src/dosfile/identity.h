// Deleting exactly the file whose header was read: the identity protocol.
//
// The attack. Between the read of a message's header and its delete, another
// program (a tosser, an editor, anyone who may write the area) can put
// another file under the message's name: a rename over the entry, or a
// delete and a new file of that name. Deleting by name would then take a
// file whose header was never judged, and a message that should stay is lost.
//
// What is compared. The device and inode of the file whose header was read,
// as fstat or statx of the very descriptor the header was read through
// (never a lookup of the name), against the device and inode of what the
// name holds when the delete comes, looked up without following a symlink.
// Only a regular file with the same identity (operator==) is removed. (An
// identity that is not known, as no header was read through a handle,
// compares nothing: any regular file under the name goes.)
//
// The steps, and where they are made:
// 1. Open (handles.cpp): the handle records the identity of its descriptor.
// 2. Pin (pin_identity, for a matching message only): the identity is handed
//    out, and the handle's close keeps its host descriptor open instead of
//    closing it (keep_pinned, pin.h; one at a time). The inode stays referenced, so
//    its number cannot pass to a file created in the meantime: an equal
//    identity is conclusive, never a coincidence.
// 3. Set aside (removal.cpp, remove_found): the entry is renamed to a
//    private name in its own directory (renameat2 without replacing; a
//    fatal signal waits until step 5 or 6 is done, runtime/signals.h), which
//    no other program uses: no rename by another
//    program can change what that name holds from then on.
// 4. Compare: statx of the private name; a regular file with the pinned
//    identity and its owner's write bit set goes on to step 5.
// 5. Unlink the private name. Anything else is renamed back under its own
//    name, without replacing; when a new file has taken that name meanwhile,
//    the file stays under the private name, told on standard error.
// 6. Unpin (release_pin, pin.h): the pinned descriptor is closed, whatever the
//    outcome (also by the next pinned close and at the end of the run).
// A file system that refuses renames without replacing (EINVAL) is told of
// once per directory, and there step 3 is left out: the name itself is
// compared and unlinked, so only a rename in the moment between the two can
// slip past.
//
// What the caller sees (delete.h): the file removed; or kept aside under its
// private name (not deleted, not counted, the run ends with status 3); or a
// run-time error: kErrorFileNotFound when the name holds another file or
// none (nothing is removed), kErrorPathFileAccess when the file is read-only
// or the removal is refused.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

namespace vf {

// Device and inode of a file; not known for a handle that is not open.
struct FileIdentity {
  uint64_t device = 0;
  uint64_t inode = 0;
  bool known = false;

  bool operator==(const FileIdentity&) const = default;
};

FileIdentity identity_from(const struct stat& st);
FileIdentity identity_from(const struct ::statx& st);

}  // namespace vf
