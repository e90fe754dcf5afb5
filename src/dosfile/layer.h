// Inside the DOS layer: its run-wide state, host calls with the error rules,
// and the resolution of DOS paths to host directories and entries.
#pragma once

#include <array>
#include <cerrno>
#include <cstring>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dosfile/dos.h"
#include "dosfile/dosname.h"
#include "runtime/host.h"
#include "dosfile/identity.h"

namespace vf::dos::detail {

constexpr size_t kMaxPath = 4095;  // longest name or pattern accepted, as on the host

// ---- errors ---------------------------------------------------------------

// How DOS tells of a failed host call: most errors come back as a DOS code;
// a device failure goes to its critical-error handler, which ends the run
// with a run-time error. A service that meets a host error calls
// raise_if_critical, then dos_code (or a mapping of its own).

// The DOS code of a host error (ENOENT gives FileNotFound; the caller turns
// it into PathNotFound for a component before the last); CriticalFailure for
// one that DOS reports as critical. Pure.
Code dos_code(int error);

// Whether DOS reports the host error through its critical-error handler.
bool is_critical(int error);

// The run-time error number of a host error DOS reports as critical.
uint16_t critical_error_number(int error);

// Keeps `error` for dos::last_host_error and, when it is critical, raises
// its run-time error (critical_error_number) at the current step.
void raise_if_critical(int error);

// ---- host calls, EINTR retried ------------------------------------------------

int open_at(int dirfd, const char* name, int flags, mode_t mode = 0);
int stat_fd(int fd, struct stat& st);
int stat_at(int dirfd, const char* name, struct stat& st);
ssize_t read_fd(int fd, void* buffer, size_t count);
ssize_t write_fd(int fd, const void* buffer, size_t count);
ssize_t read_dir_block(int fd, void* buffer, size_t size);
int unlink_at(int dirfd, const char* name);
int test_lock(int fd, struct flock& lock);
int set_fd_flags(int fd, int flags);
// statx of an open descriptor, and of an entry (never following a symlink of
// the entry itself), asking for type, mode, owner, inode and size.
int stat_open(int fd, struct ::statx& st);
int stat_entry(int dirfd, const char* name, struct ::statx& st);
// Whether this process may write the file open on `fd` (faccessat W_OK,
// effective ids, on the descriptor itself): 0 or -1 with errno.
int may_write(int fd);
// Renames an entry within one directory without replacing anything.
int rename_no_replace(int dirfd, const char* from, const char* to);
// Closes and drops whatever the host reports (the descriptor is gone either way).
void close_quietly(int fd);

// A descriptor that the layer owns only until it hands it on.
class OwnedFd {
 public:
  explicit OwnedFd(int fd = -1) : fd_(fd) {}
  ~OwnedFd() { reset(); }
  OwnedFd(OwnedFd&& other) noexcept : fd_(other.release()) {}
  OwnedFd& operator=(OwnedFd&& other) noexcept;
  OwnedFd(const OwnedFd&) = delete;
  OwnedFd& operator=(const OwnedFd&) = delete;
  int get() const { return fd_; }
  int release();
  void reset(int fd = -1);

 private:
  int fd_;
};

// ---- directories and snapshots --------------------------------------------------

// An open host directory, with the DOS text it was resolved from.
struct Dir {
  int fd = AT_FDCWD;  // AT_FDCWD: the current directory, not opened by us
  std::string text;   // e.g. "D:\MAIL\NET\" (what came before the last component)
  // The file system refused a rename without replacing: files here are
  // removed after a check of their identity instead (said once).
  bool rename_refused = false;
  ~Dir();
};

struct FoundDetails {
  uint8_t attribute = 0;
  uint16_t time = 0;
  uint16_t date = 0;
  uint32_t size = 0;
  FileIdentity identity;
};

struct Entry {
  std::array<char, kMaxDosName + 1> shown{};  // upper-case 8.3 name, NUL-terminated
  std::array<char, kMaxDosName + 1> real{};   // the host's name of the entry
  uint8_t attribute = 0;                      // from the listing's entry type
  uint64_t listed_inode = 0;                  // the inode the listing (or lookup) saw
  bool detailed = false;                      // details read from the host
  FoundDetails details;
  std::string_view shown_name() const { return shown.data(); }
};

// What one find first saw: the matching entries, in directory order. Find next
// walks it, so changes to the directory after the listing change nothing.
struct Snapshot {
  uint32_t id = 0;
  const uint8_t* owner = nullptr;  // the transfer area whose search this is
  std::shared_ptr<Dir> dir;
  bool full_listing = false;  // from a listing (else one direct lookup)
  std::vector<Entry> entries;
  std::unordered_map<std::string_view, uint32_t> by_shown_name;
  // The entry a search handed out last: the name the caller most likely asks
  // for next, so it is tried before the map.
  mutable uint32_t last_found = 0;

  const Entry* find(std::string_view shown) const;
};

FoundDetails details_of(const struct stat& st);
FileIdentity identity_of(const struct ::statx& st);
// Reads the details of an entry from the host, if not known yet; false when it is gone.
bool complete_details(const Dir& dir, Entry& entry);

// ---- paths -------------------------------------------------------------------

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
Code resolve_directory(std::string_view text, ResolvedDir& out);

// A whole name or pattern given to a service: split, with its directory
// resolved. Ok, or PathNotFound for a name longer than kMaxPath or with an
// empty last component, or what resolve_directory gives.
Code resolve_path(const char* path, SplitPath& split, ResolvedDir& where);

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

// ---- run-wide state ------------------------------------------------------------

struct HandleSlot {
  bool open = false;
  int fd = -1;
  FileIdentity identity;
  bool pinned = false;  // its identity was handed out: the close keeps the inode
  bool for_writing = false;  // opened with write access: a failed close may have lost data
  // What the open saw of the file, for the verdict on writing it.
  uint32_t mode = 0;
  uint32_t owner = 0;
  bool immutable = false;
  bool append_only = false;
  // A regular file's size at the open (0 for anything else), and where the
  // reads and writes through the handle have got to.
  uint64_t size_at_open = 0;
  uint64_t position = 0;
};

struct LayerState {
  // Index = DOS handle; 0 to 4 are the standard devices, taken from the start.
  std::vector<HandleSlot> handles = std::vector<HandleSlot>(5);
  std::array<uint8_t, kTransferAreaSize> default_area{};
  uint8_t* current_area = default_area.data();
  std::vector<std::unique_ptr<Snapshot>> snapshots;
  uint32_t last_snapshot_id = 0;
  uint16_t extended_error = 0;
  int host_error = 0;  // see dos::last_host_error
  // The host descriptor of the last closed file whose identity was handed out,
  // kept open so that its inode number cannot pass to a new file before the
  // delete compares it. At most one; -1 when none.
  int pinned_fd = -1;
  // Private names given so far, for the next one's counter.
  uint32_t private_names = 0;
};

extern LayerState g_layer_state;
inline LayerState& state() { return g_layer_state; }

// A failed service records its code for get extended error and returns it.
Code failed(Code code);

// Keeps the errno behind a failure for dos::last_host_error.
void note_host_error(int error);

// Closes the pinned descriptor, if any, dropping what the host reports.
void release_pin();

// Releases every snapshot; used by close_all and reset.
void release_all_snapshots();

// The entry last found into `area`, if its snapshot is still there.
Entry* found_entry(const uint8_t* area, Snapshot*& snapshot);

// The library's own search transfer area, where the purge's search lives.
const uint8_t* library_search_area();

// ---- private names ----------------------------------------------------------------

// The name a file takes between the rename and the unlink of its removal:
// not an 8.3 name, so no search lists it, and unlike any other program's.
bool is_private_name(std::string_view name);

// Tells on standard error of each private name that a listing of `dir`
// found: left by a run that ended between a rename and its unlink. They are
// never removed.
void report_private_names_left(const Dir& dir, const std::vector<std::string>& names);
// Zeroes the library's own areas (search area, pattern and name buffers).
void reset_library_areas();

}  // namespace vf::dos::detail
