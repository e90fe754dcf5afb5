// Inside the DOS layer: DOS paths resolved to host directories and entries,
// each component found without regard to the case of a-z; and the reading of
// a host directory's entries (getdents64).
#pragma once

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>

#include "dosfile/dos.h"
#include "dosfile/host_calls.h"
#include "dosfile/snapshot.h"

namespace vf::dos::detail {

struct SplitPath {
  std::string_view directory;  // everything before the last component
  std::string_view name;       // the last component (may be empty)
};
SplitPath split_path(std::string_view path);

// The directory part of a path as an open host directory. Reuses the directory
// of a live listing of the same text, and hands back that listing for cheap
// lookups of the names it saw. Returns Ok, or PathNotFound (missing or not a
// directory), AccessDenied or TooManyOpenFiles.
struct ResolvedDir {
  std::shared_ptr<Dir> dir;
  const Snapshot* listing = nullptr;
};
// When the effective user is root, a symbolic link met in any component is
// followed only when root owns it, its target by the same rule; another
// owner's link gives PathNotFound, the words for it in its cause.
Outcome resolve_directory(std::string_view text, ResolvedDir& out);

// A whole name or pattern given to a service: split, with its directory
// resolved. Ok, or PathNotFound for a name longer than kMaxPath or with an
// empty last component, or what resolve_directory gives.
Outcome resolve_path(const char* path, SplitPath& split, ResolvedDir& where);

// Calls attempt(host_name) for the entry that `name` resolves to in `where`:
// first the host name a listing saw for it, then the exact bytes, then the one
// entry equal under a-z folding (none when several are and none is exact).
// An attempt returns 0 or an errno; ENOENT moves on to the next candidate.
// Returns the last attempt's result, or ENOENT when nothing is left to try.
template <class Attempt>
int on_entry(int dirfd, const Snapshot* listing, std::string_view name, Attempt attempt);

// Reads a directory from its current position to its end, calling
// visit(name, d_type, d_ino) for every entry. Returns 0 or the errno of the failure.
template <class Visit>
int list_directory(int fd, Visit visit);

// Where the file or directory open on `fd` (AT_FDCWD: the current
// directory) is now, as the host names it; empty when the host does not tell.
// Asked of the kernel, not through the host seam: it names a file in a line,
// and opens nothing.
std::string host_path_of_descriptor(int fd);

// The one host entry equal to `name` under the resolution rule, by a listing.
// 0 with `real` set, ENOENT, or the errno of a failed listing.
int fold_lookup(int dirfd, std::string_view name, std::string& real);

template <class Attempt>
int on_entry(int dirfd, const Snapshot* listing, std::string_view name, Attempt attempt) {
  std::string tried;
  if (listing) {
    if (const Entry* seen = listing->find(name)) {
      int result = attempt(seen->real.data());
      if (result != ENOENT) return result;
      tried = seen->real.data();
    }
  }
  std::string exact(name);
  if (exact != tried) {
    int result = attempt(exact.c_str());
    if (result != ENOENT) return result;
  }
  std::string real;
  int found = fold_lookup(dirfd, name, real);
  if (found != 0) return found;
  if (real == exact || real == tried) return ENOENT;
  return attempt(real.c_str());
}

template <class Visit>
int list_directory(int fd, Visit visit) {
  // Entries as getdents64 lays them out: inode (8), offset (8), record length
  // (2), type (1), then the NUL-terminated name.
  constexpr size_t kBlock = 64 * 1024;
  constexpr size_t kInodeAt = 0, kLengthAt = 16, kTypeAt = 18, kNameAt = 19;
  std::unique_ptr<char[]> block(new char[kBlock]);
  for (;;) {
    ssize_t got = read_dir_block(fd, block.get(), kBlock);
    if (got < 0) return errno;
    if (got == 0) return 0;
    for (size_t at = 0; at + kNameAt < static_cast<size_t>(got);) {
      const char* record = block.get() + at;
      uint16_t length;
      std::memcpy(&length, record + kLengthAt, sizeof length);
      if (length <= kNameAt || at + length > static_cast<size_t>(got)) break;
      const char* name = record + kNameAt;
      uint64_t inode;
      std::memcpy(&inode, record + kInodeAt, sizeof inode);
      visit(std::string_view(name, strnlen(name, length - kNameAt)),
            static_cast<uint8_t>(record[kTypeAt]), inode);
      at += length;
    }
  }
}

}  // namespace vf::dos::detail
