// DOS handles over host descriptors: open, read, write, create, close; the
// opening of a found message; and the files other programs share with us,
// read and written at positions and locked by region, and the entries that
// may be the files of one base.
#include <unistd.h>

#include <utility>

#include "runtime/runerror.h"
#include "dosfile/dos.h"
#include "dosfile/dosname.h"
#include "dosfile/host_calls.h"
#include "dosfile/host_errors.h"
#include "dosfile/layer_state.h"
#include "dosfile/paths.h"
#include "dosfile/pin.h"
#include "runtime/host.h"

namespace vf::dos {
namespace {

using detail::HandleSlot;
using detail::OwnedFd;
using detail::failed;
using detail::state;

constexpr uint8_t kVersionMajor = 5;     // the DOS this layer stands for
constexpr Handle kFirstFileHandle = 5;  // 0 to 4: standard input, output, error, aux, printer
constexpr size_t kMaxHandles = 0xFFFF;
constexpr int kFileFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
// A message is only ever read, and whatever stands in its place is never
// followed or waited on.
constexpr int kMessageFlags = O_RDONLY | O_NOFOLLOW | kFileFlags;

enum : uint8_t { kAccessRead = 0, kAccessWrite = 1, kAccessReadWrite = 2 };
enum : uint8_t { kCompatibility = 0, kDenyAll = 1, kDenyWrite = 2, kDenyRead = 3, kDenyNone = 4 };

std::vector<HandleSlot>& handles() { return state().handles; }

HandleSlot* file_slot(Handle handle) {
  if (handle < kFirstFileHandle || handle >= handles().size()) return nullptr;
  HandleSlot& slot = handles()[handle];
  return slot.open ? &slot : nullptr;
}

// The host descriptor behind an open handle: standard input, output and error
// are the process's own; the auxiliary and printer devices have nothing
// attached (-1). False when the handle is not open.
bool descriptor_of(Handle handle, int& fd) {
  if (handle < kFirstFileHandle) {
    fd = handle <= 2 ? handle : -1;
    return true;
  }
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return false;
  fd = slot->fd;
  return true;
}

// The lowest free handle from 5 up, or 0 when none is left.
Handle free_handle() {
  for (size_t h = kFirstFileHandle; h < handles().size(); ++h)
    if (!handles()[h].open) return static_cast<Handle>(h);
  if (handles().size() >= kMaxHandles) return 0;
  handles().emplace_back();
  return static_cast<Handle>(handles().size() - 1);
}

// What an open saw of the file: the handle keeps it.
HandleSlot seen_by_stat(const struct stat& st) {
  HandleSlot seen;
  seen.identity = identity_from(st);
  seen.size_at_open = S_ISREG(st.st_mode) && st.st_size > 0 ? static_cast<uint64_t>(st.st_size) : 0;
  seen.mode = st.st_mode;
  seen.owner = st.st_uid;
  return seen;
}

HandleSlot seen_by_statx(const struct ::statx& st) {
  HandleSlot seen;
  seen.identity = identity_from(st);
  seen.size_at_open = S_ISREG(st.stx_mode) ? st.stx_size : 0;
  seen.mode = st.stx_mode;
  seen.owner = st.stx_uid;
  const uint64_t known = st.stx_attributes_mask;
  seen.immutable = (known & st.stx_attributes & STATX_ATTR_IMMUTABLE) != 0;
  seen.append_only = (known & st.stx_attributes & STATX_ATTR_APPEND) != 0;
  return seen;
}

// Gives a host descriptor its DOS handle; Ok or TooManyOpenFiles.
Code adopt(OwnedFd& fd, const HandleSlot& seen, Handle& handle) {
  Handle h = free_handle();
  if (h == 0) return Code::TooManyOpenFiles;
  HandleSlot& slot = handles()[h];
  slot = seen;
  slot.open = true;
  slot.fd = fd.release();
  handle = h;
  return Code::Ok;
}

bool has_write(uint8_t access) { return access != kAccessRead; }

bool owner_may_write(const struct stat& st) { return (st.st_mode & S_IWUSR) != 0; }

// A record lock that another process holds on the file and that the open
// conflicts with: DOS's sharing violation. Writers and deny-read or deny-all
// opens conflict with any lock, readers only with a write lock.
bool lock_conflicts(int fd, uint8_t access, uint8_t sharing) {
  struct flock lock {};
  bool exclusive = has_write(access) || sharing == kDenyAll || sharing == kDenyRead;
  lock.l_type = exclusive ? F_WRLCK : F_RDLCK;
  lock.l_whence = SEEK_SET;
  if (detail::test_lock(fd, lock) != 0) {
    if (errno == ENOLCK) return false;  // the file system keeps no locks
    detail::raise_if_critical(errno);
    return false;
  }
  return lock.l_type != F_UNLCK;
}

int host_access(uint8_t access) {
  return access == kAccessRead ? O_RDONLY : access == kAccessWrite ? O_WRONLY : O_RDWR;
}

// Checks an opened descriptor the way DOS checks the file behind it; Ok or a
// DOS code, with `sharing_violation` set when a lock held elsewhere refused it.
Outcome check_opened(OwnedFd& fd, struct stat& st, uint8_t access, uint8_t sharing,
                     bool& sharing_violation) {
  if (detail::stat_fd(fd.get(), st) != 0) return detail::host_failure(errno);
  // EISDIR: what the host says of a directory read as a file.
  if (S_ISDIR(st.st_mode)) return {Code::AccessDenied, EISDIR};
  if (!S_ISREG(st.st_mode)) {
    // Devices and pipes block as they do for any reader.
    if (detail::set_fd_flags(fd.get(), 0) != 0) return detail::host_failure(errno);
    return Code::Ok;
  }
  if (has_write(access) && !owner_may_write(st)) return Code::AccessDenied;
  sharing_violation = lock_conflicts(fd.get(), access, sharing);
  return sharing_violation ? Code::AccessDenied : Code::Ok;
}

// A handle that is open but was not opened for the transfer: access denied.
Outcome transfer_failure(int error) {
  if (error == EBADF) return {Code::AccessDenied, error};
  return detail::host_failure(error);
}

// The DOS code of a message's failed open. What says "not now" (a lease
// held, a running program, a mount on the entry, a socket in its place)
// passes the message over as a locked one is; a symlink in its place is not
// the file the search found.
Code message_open_code(int error) {
  switch (error) {
    case EAGAIN:
    case ETXTBSY:
    case EBUSY:
    case ENXIO: return Code::AccessDenied;
    case ELOOP: return Code::FileNotFound;
    default:
      detail::raise_if_critical(error);
      return detail::dos_code(error);
  }
}

// The owner's write bit, the immutable and append-only attributes, the
// permission of this process where it does not own the file (ACLs, security
// modules, root without CAP_DAC_OVERRIDE), and a read-only mount that only a
// write would meet (not a refusal: the delete meets it).
bool writing_refused(const HandleSlot& slot) {
  if (!(slot.mode & S_IWUSR) || slot.immutable || slot.append_only) return true;
  if (slot.owner == state().euid || detail::may_write(slot.fd) == 0) return false;
  switch (errno) {
    case EROFS: return false;
    case EACCES:
    case EPERM:
    case ETXTBSY: return true;
    default: detail::raise_if_critical(errno); return true;
  }
}

// The outcome of a failed shared open: what says "not now" is refused as
// for a message, with the host's reason behind it; a symlink in its place is
// not followed (ELOOP).
Outcome shared_open_failure(int error) {
  if (error == ELOOP) return {Code::PathNotFound, error};
  return {message_open_code(error), error};
}

}  // namespace

uint8_t version_major() { return kVersionMajor; }

Outcome open(const char* path, uint8_t mode, Handle& handle) {
  handle = 0;
  const uint8_t access = mode & 3;
  const uint8_t sharing = (mode >> 4) & 7;
  if (access > kAccessReadWrite || sharing > kDenyNone) return failed(Code::InvalidAccessCode);
  detail::SplitPath split;
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));

  OwnedFd fd;
  int result = detail::on_entry(where.dir->fd, where.listing, split.name, [&](const char* name) {
    fd.reset(detail::open_at(where.dir->fd, name, host_access(access) | kFileFlags));
    return fd.get() >= 0 ? 0 : errno;
  });
  if (result != 0) return failed(detail::host_failure(result));

  struct stat st;
  bool sharing_violation = false;
  if (Outcome checked = check_opened(fd, st, access, sharing, sharing_violation);
      checked != Code::Ok) {
    if (sharing_violation) return failed(std::move(checked), kSharingViolation);
    return failed(std::move(checked));
  }
  HandleSlot seen = seen_by_stat(st);
  seen.for_writing = has_write(access);
  if (Code full = adopt(fd, seen, handle); full != Code::Ok) return failed(full);
  return Code::Ok;
}

Outcome open_found(const uint8_t* area, Handle& handle) {
  handle = 0;
  detail::Snapshot* snapshot;
  const detail::Entry* entry = detail::found_entry(area, snapshot);
  if (!entry) return failed(Code::FileNotFound);
  OwnedFd fd(detail::open_at(snapshot->dir->fd, entry->real.data(), kMessageFlags));
  if (fd.get() < 0) {
    const int error = errno;
    return failed({message_open_code(error), error});
  }
  struct ::statx st;
  if (detail::stat_open(fd.get(), st) != 0) return failed(detail::host_failure(errno));
  if (!S_ISREG(st.stx_mode) || st.stx_ino != entry->listed_inode)
    return failed(Code::FileNotFound);
  if (Code full = adopt(fd, seen_by_statx(st), handle); full != Code::Ok) return failed(full);
  return Code::Ok;
}

Outcome test_write_access(Handle handle) {
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  if (writing_refused(*slot)) return failed(Code::AccessDenied);
  if (lock_conflicts(slot->fd, kAccessReadWrite, kCompatibility))
    return failed(Code::AccessDenied, kSharingViolation);
  return Code::Ok;
}

Outcome read(Handle handle, void* buffer, uint16_t count, uint16_t& got) {
  got = 0;
  int fd;
  if (!descriptor_of(handle, fd)) return failed(Code::InvalidHandle);
  if (fd < 0) return Code::Ok;  // nothing attached: nothing to read
  // DOS gives fewer bytes than asked from a file only at its end. The host
  // may cut a read short before that (a signal, a network file system): a
  // file that held more when it was opened is read on, so that a message is
  // never judged on part of a header it holds whole.
  HandleSlot* slot = file_slot(handle);
  auto* bytes = static_cast<uint8_t*>(buffer);
  for (;;) {
    ssize_t n = detail::read_fd(fd, bytes + got, count - got);
    if (n < 0) {
      got = 0;
      return failed(transfer_failure(errno));
    }
    got = static_cast<uint16_t>(got + n);
    if (slot) slot->position += static_cast<uint64_t>(n);
    if (n == 0 || got == count || !slot || slot->position >= slot->size_at_open) return Code::Ok;
  }
}

Outcome write(Handle handle, const void* buffer, uint16_t count, uint16_t& done) {
  done = 0;
  int fd;
  if (!descriptor_of(handle, fd)) return failed(Code::InvalidHandle);
  if (fd < 0) {
    done = count;  // nothing attached: everything goes
    return Code::Ok;
  }
  HandleSlot* slot = file_slot(handle);
  const auto* bytes = static_cast<const uint8_t*>(buffer);
  while (done < count) {
    ssize_t n = detail::write_fd(fd, bytes + done, count - done);
    if (n < 0) {
      if (errno == ENOSPC) return Code::Ok;  // a full disk: the write is short
      done = 0;
      return failed(transfer_failure(errno));
    }
    if (n == 0) break;
    done = static_cast<uint16_t>(done + n);
    if (slot) slot->position += static_cast<uint64_t>(n);
  }
  return Code::Ok;
}

Outcome create(const char* path, uint16_t attributes, Handle& handle) {
  handle = 0;
  if (attributes & (kAttrVolume | kAttrDirectory)) return failed(Code::AccessDenied);
  detail::SplitPath split;
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));
  const int dirfd = where.dir->fd;

  // An existing file is emptied, unless it is read-only or not a file.
  OwnedFd fd;
  int found = detail::on_entry(dirfd, where.listing, split.name, [&](const char* name) {
    struct stat st;
    if (detail::stat_at(dirfd, name, st) != 0) return errno;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !owner_may_write(st))) return EACCES;
    fd.reset(detail::open_at(dirfd, name, O_RDWR | O_TRUNC | kFileFlags));
    return fd.get() >= 0 ? 0 : errno;
  });
  if (found == ENOENT) {
    const mode_t mode = (attributes & kAttrReadOnly) ? 0444 : 0666;
    std::string name(split.name);
    fd.reset(detail::open_at(dirfd, name.c_str(), O_RDWR | O_CREAT | O_EXCL | kFileFlags, mode));
    found = fd.get() >= 0 ? 0 : errno == EEXIST ? EACCES : errno;
  }
  if (found != 0) return failed(detail::host_failure(found));

  struct stat st;
  if (detail::stat_fd(fd.get(), st) != 0) return failed(detail::host_failure(errno));
  HandleSlot seen = seen_by_stat(st);
  seen.for_writing = true;
  if (Code full = adopt(fd, seen, handle); full != Code::Ok) return failed(full);
  return Code::Ok;
}

void close(Handle handle) {
  HandleSlot* slot = file_slot(handle);
  if (!slot) return;  // the standard devices stay; a handle not open is ignored
  const int fd = slot->fd;
  const bool pinned = slot->pinned;
  const bool for_writing = slot->for_writing;
  *slot = HandleSlot{};
  if (pinned) {
    detail::keep_pinned(fd);
    return;
  }
  // Only a close after writes can lose anything: a failure elsewhere is dropped.
  if (host::host().close(fd) != 0 && for_writing && errno != EINTR && errno != EBADF)
    detail::raise_if_critical(errno);
}

uint16_t extended_error() { return state().extended; }

std::string host_path_of(Handle handle) {
  int fd = -1;
  if (handle < kFirstFileHandle || !descriptor_of(handle, fd)) return "";
  return detail::host_path_of_descriptor(fd);
}

FileIdentity pin_identity(Handle handle) {
  HandleSlot* slot = file_slot(handle);
  if (!slot) return {};
  slot->pinned = true;
  return slot->identity;
}

int open_handle_count() {
  int count = 0;
  for (size_t h = kFirstFileHandle; h < handles().size(); ++h) count += handles()[h].open;
  return count;
}

void close_all() {
  for (size_t h = kFirstFileHandle; h < handles().size(); ++h) {
    HandleSlot& slot = handles()[h];
    if (!slot.open) continue;
    detail::close_quietly(slot.fd);
    slot = HandleSlot{};
  }
  detail::release_pin();
  detail::release_all_snapshots();
}

void reset() {
  close_all();
  detail::LayerState& s = state();
  s.handles.assign(kFirstFileHandle, HandleSlot{});
  s.default_area.fill(0);
  s.current_area = s.default_area.data();
  s.extended = 0;
  s.pid = getpid();
  s.euid = geteuid();
}

// ---- files other programs write at the same time

Outcome open_shared(const char* path, bool writing, Handle& handle) {
  handle = 0;
  detail::SplitPath split;
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));
  const int dirfd = where.dir->fd;
  const int flags = (writing ? O_RDWR : O_RDONLY) | O_NOFOLLOW | kFileFlags;
  OwnedFd fd;
  int result = detail::on_entry(dirfd, where.listing, split.name, [&](const char* name) {
    fd.reset(detail::open_at(dirfd, name, flags));
    return fd.get() >= 0 ? 0 : errno;
  });
  if (result != 0) return failed(shared_open_failure(result));
  struct ::statx st;
  if (detail::stat_open(fd.get(), st) != 0) return failed(detail::host_failure(errno));
  if (!S_ISREG(st.stx_mode)) return failed(Code::FileNotFound);
  HandleSlot seen = seen_by_statx(st);
  seen.for_writing = writing;
  if (Code full = adopt(fd, seen, handle); full != Code::Ok) return failed(full);
  return Code::Ok;
}

FileIdentity identity_of(Handle handle) {
  const HandleSlot* slot = file_slot(handle);
  return slot ? slot->identity : FileIdentity{};
}

Outcome names_file(const char* path, const FileIdentity& identity) {
  detail::SplitPath split;
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));
  const int dirfd = where.dir->fd;
  struct ::statx st;
  int result = detail::on_entry(dirfd, where.listing, split.name, [&](const char* name) {
    return detail::stat_entry(dirfd, name, st) == 0 ? 0 : errno;
  });
  if (result == ENOENT || result == ENOTDIR) return failed(Code::FileNotFound);
  if (result != 0) return failed(detail::host_failure(result));
  if (!S_ISREG(st.stx_mode) || !(identity_from(st) == identity)) return failed(Code::FileNotFound);
  return Code::Ok;
}

namespace {

constexpr int kListingFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;
constexpr size_t kDotAndExtension = 4;

bool has_stem(std::string_view entry, std::string_view stem) {
  return entry.size() == stem.size() + kDotAndExtension && entry[stem.size()] == '.' &&
         folds_equal(entry.substr(0, stem.size()), stem);
}

// Each entry's file; the entries gone meanwhile are dropped. 0 or an errno.
int identify_entries(int dirfd, std::vector<StemEntry>& entries) {
  std::vector<StemEntry> found;
  for (StemEntry& e : entries) {
    struct ::statx st;
    if (detail::stat_entry(dirfd, e.name.c_str(), st) != 0) {
      if (errno == ENOENT) continue;
      return errno;
    }
    e.identity = identity_from(st);
    found.push_back(std::move(e));
  }
  entries = std::move(found);
  return 0;
}

}  // namespace

Outcome entries_of_stem(const char* path, std::vector<StemEntry>& entries) {
  entries.clear();
  detail::SplitPath split;
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));
  OwnedFd listing(detail::open_at(where.dir->fd, ".", kListingFlags));
  int result = listing.get() < 0 ? errno : 0;
  if (result == 0) {
    result = detail::list_directory(listing.get(), [&](std::string_view name, uint8_t, uint64_t) {
      if (has_stem(name, split.name)) entries.push_back({std::string(name), {}});
    });
  }
  if (result == 0) result = identify_entries(where.dir->fd, entries);
  if (result == 0) return Code::Ok;
  entries.clear();
  return failed(detail::host_failure(result));
}

Outcome may_be_written(Handle handle) {
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  return writing_refused(*slot) ? failed(Code::AccessDenied) : Outcome(Code::Ok);
}

Outcome file_size(Handle handle, uint64_t& size) {
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  struct stat st;
  if (detail::stat_fd(slot->fd, st) != 0) return failed(detail::host_failure(errno));
  size = static_cast<uint64_t>(st.st_size);
  return Code::Ok;
}

Outcome read_at(Handle handle, uint64_t offset, void* buffer, size_t count, size_t& got) {
  got = 0;
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  const ssize_t n = detail::read_fd_at(slot->fd, buffer, count, offset);
  if (n < 0) return failed(transfer_failure(errno));
  got = static_cast<size_t>(n);
  return Code::Ok;
}

Outcome write_at(Handle handle, uint64_t offset, const void* buffer, size_t count, size_t& done) {
  done = 0;
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  const ssize_t n = detail::write_fd_at(slot->fd, buffer, count, offset);
  if (n >= 0) {
    done = static_cast<size_t>(n);
    return Code::Ok;
  }
  if (errno == ENOSPC) return {Code::Ok, ENOSPC};
  return failed(transfer_failure(errno));
}

Outcome lock_region(Handle handle, uint64_t start, uint64_t length) {
  const HandleSlot* slot = file_slot(handle);
  if (!slot) return failed(Code::InvalidHandle);
  if (detail::set_region_lock(slot->fd, F_WRLCK, start, length) == 0) return Code::Ok;
  const int error = errno;
  switch (error) {
    case EAGAIN:
    case EACCES: return failed({Code::AccessDenied, error}, kLockViolation);
    case ENOLCK:
    case EINVAL: return failed({Code::InvalidFunction, error});
    default: return failed(detail::host_failure(error));
  }
}

void unlock_region(Handle handle, uint64_t start, uint64_t length) {
  if (const HandleSlot* slot = file_slot(handle))
    detail::set_region_lock(slot->fd, F_UNLCK, start, length);
}

}  // namespace vf::dos
