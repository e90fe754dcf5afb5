/*
 * Resolves DOS paths to open host directories and entries, and holds the run-wide state and the
 * error rules around that. resolve_path splits a path and passes its directory to
 * resolve_directory, which reuses a live listing's directory or opens one component after another.
 * on_entry matches each component, with fold_lookup as the last resort for a name in another case.
 * Failures are noted in state(), and an OwnedFd holds each descriptor until a Dir takes it over.
 */
#include "dosfile/layer.h"

#include <sys/sysmacros.h>

#include <cctype>
#include <cstdio>

#include "console/runerror.h"
#include "dosfile/dosname.h"

namespace vf::dos::detail {
namespace {

// O_DIRECTORY makes a plain file fail with ENOTDIR, which directory_code reports as PathNotFound.
constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

template <class Call>
auto retrying(Call call) {
  // The result is tested before errno, which means nothing after a success.
  for (;;) {
    auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A missing or unusable component before the last one: path not found.
Code directory_code(int error) {
  // Noted here for the cases that return at once; only the default case reaches raise_if_critical,
  // which notes it too.
  note_host_error(error);
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return Code::PathNotFound;
    default:
      raise_if_critical(error);
      return dos_code(error);
  }
}

// Opens the root into `fd`; Ok or the DOS code of the failure.
Code open_root(OwnedFd& fd) {
  fd.reset(open_at(AT_FDCWD, "/", kDirectoryFlags));
  return fd.get() >= 0 ? Code::Ok : directory_code(errno);
}

// Opens the directory `component` names inside `dirfd` into `fd`; Ok or the
// DOS code of the failure.
Code open_component(int dirfd, const Snapshot* listing, std::string_view component,
                    OwnedFd& fd) {
  int child = -1;
  int result = on_entry(dirfd, listing, component, [&](const char* name) {
    child = open_at(dirfd, name, kDirectoryFlags);
    // The errno steers on_entry: ENOENT moves it to the next spelling of the name, anything else
    // ends the search.
    return child >= 0 ? 0 : errno;
  });
  if (result != 0) return directory_code(result);
  fd.reset(child);
  return Code::Ok;
}

}  // namespace

// ---- errors ---------------------------------------------------------------

Code dos_code(int error) {
  switch (error) {
    case ENOENT: return Code::FileNotFound;
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP: return Code::PathNotFound;
    case EMFILE:
    case ENFILE: return Code::TooManyOpenFiles;
    case ENOMEM: return Code::OutOfMemory;
    case EACCES:
    case EPERM:
    case EISDIR: return Code::AccessDenied;
    case EBADF: return Code::InvalidHandle;
    // Errors not listed, such as EIO, count as critical, and so would 0: the argument must come
    // from a failed call.
    default: return Code::CriticalFailure;
  }
}

bool is_critical(int error) { return dos_code(error) == Code::CriticalFailure; }

uint16_t critical_error_number(int error) {
  switch (error) {
    case EROFS: return kErrorPermissionDenied;  // write-protected
    case ENXIO:
    case ENODEV: return kErrorDeviceUnavailable;  // unknown unit
    case ENOMEDIUM: return kErrorDiskNotReady;  // drive not ready
    case EMEDIUMTYPE: return kErrorDiskMedia;  // unknown media
    default: return kErrorDeviceIo;  // any other device failure
  }
}

void raise_if_critical(int error) {
  note_host_error(error);
  if (is_critical(error)) raise_run_error(critical_error_number(error));
}

// ---- host calls -------------------------------------------------------------

int open_at(int dirfd, const char* name, int flags, mode_t mode) {
  return retrying([&] { return host::host().openat(dirfd, name, flags, mode); });
}
int stat_fd(int fd, struct stat& st) {
  return retrying([&] { return host::host().fstat(fd, &st); });
}
int stat_at(int dirfd, const char* name, struct stat& st) {
  return retrying([&] { return host::host().fstatat(dirfd, name, &st); });
}
ssize_t read_fd(int fd, void* buffer, size_t count) {
  return retrying([&] { return host::host().read(fd, buffer, count); });
}
ssize_t write_fd(int fd, const void* buffer, size_t count) {
  return retrying([&] { return host::host().write(fd, buffer, count); });
}
ssize_t read_dir_block(int fd, void* buffer, size_t size) {
  return retrying([&] { return host::host().getdents(fd, buffer, size); });
}
int unlink_at(int dirfd, const char* name) {
  return retrying([&] { return host::host().unlinkat(dirfd, name, 0); });
}
int test_lock(int fd, struct flock& lock) {
  return retrying([&] { return host::host().lock_test(fd, &lock); });
}
int set_fd_flags(int fd, int flags) {
  return retrying([&] { return host::host().set_flags(fd, flags); });
}

constexpr unsigned kStatxWanted = STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO | STATX_SIZE;

int stat_open(int fd, struct ::statx& st) {
  // With AT_EMPTY_PATH the empty name stands for `fd` itself, so a rename in between cannot change
  // the file described.
  return retrying([&] { return host::host().statx(fd, "", AT_EMPTY_PATH, kStatxWanted, &st); });
}
int stat_entry(int dirfd, const char* name, struct ::statx& st) {
  return retrying(
      [&] { return host::host().statx(dirfd, name, AT_SYMLINK_NOFOLLOW, kStatxWanted, &st); });
}
int may_write(int fd) {
  return retrying(
      [&] { return host::host().faccessat(fd, "", W_OK, AT_EACCESS | AT_EMPTY_PATH); });
}
int rename_no_replace(int dirfd, const char* from, const char* to) {
  return retrying(
      [&] { return host::host().renameat2(dirfd, from, dirfd, to, RENAME_NOREPLACE); });
}
void close_quietly(int fd) {
  // Closed once, without a retry, since Linux frees the number even when a signal interrupts the
  // close.
  if (fd >= 0) host::host().close(fd);
}

OwnedFd& OwnedFd::operator=(OwnedFd&& other) noexcept {
  reset(other.release());
  return *this;
}

int OwnedFd::release() {
  int fd = fd_;
  fd_ = -1;
  return fd;
}

void OwnedFd::reset(int fd) {
  int old = fd_;
  fd_ = fd;
  if (old >= 0) {
    // Callers return errno after an OwnedFd was reset or destroyed, so the close must not disturb
    // it.
    int saved = errno;
    close_quietly(old);
    errno = saved;
  }
}

// ---- directories and snapshots --------------------------------------------------

Dir::~Dir() {
  // AT_FDCWD is negative, so a Dir for the current directory closes nothing.
  if (fd >= 0) close_quietly(fd);
}

const Entry* Snapshot::find(std::string_view shown) const {
  // The bounds test also covers an empty listing. Both lookups compare exactly, so `shown` must be
  // spelled as the listing stored it; a miss gives nullptr.
  if (last_found < entries.size() && entries[last_found].shown_name() == shown)
    return &entries[last_found];
  auto it = by_shown_name.find(shown);
  return it == by_shown_name.end() ? nullptr : &entries[it->second];
}

// Only the owner's write bit decides read-only: mode 0444 gives kAttrReadOnly and 0644 gives 0,
// whoever runs the program. Anything but a regular file or directory, a symlink included, shows as
// a system entry.
FoundDetails details_of(const struct stat& st) {
  FoundDetails d;
  if (S_ISREG(st.st_mode))
    d.attribute = (st.st_mode & S_IWUSR) ? 0 : kAttrReadOnly;
  else if (S_ISDIR(st.st_mode))
    d.attribute = kAttrDirectory;
  else
    d.attribute = kAttrSystem;
  PackedTime packed = pack_time(st.st_mtime);
  d.time = packed.time;
  d.date = packed.date;
  // DOS sizes have 32 bits, so a 5 GiB file shows as 4294967295 bytes instead of wrapping round to
  // 1 GiB.
  d.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  d.identity = {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino), true};
  return d;
}

FileIdentity identity_of(const struct ::statx& st) {
  return {static_cast<uint64_t>(makedev(st.stx_dev_major, st.stx_dev_minor)), st.stx_ino, true};
}

// Asks the host once per entry and then answers from the stored details. A failure leaves the
// entry unmarked, so the next call asks again.
bool complete_details(const Dir& dir, Entry& entry) {
  if (entry.detailed) return true;
  struct stat st;
  if (stat_at(dir.fd, entry.real.data(), st) != 0) {
    note_host_error(errno);
    return false;
  }
  entry.details = details_of(st);
  entry.detailed = true;
  return true;
}

// ---- paths -------------------------------------------------------------------

SplitPath split_path(std::string_view path) {
  size_t last = path.find_last_of("\\/");
  // "D:\MAIL\A.TXT" splits into "D:\MAIL\" and "A.TXT". Both parts are views into `path`, which
  // must outlive them.
  size_t start = last == std::string_view::npos ? 0 : last + 1;
  // "X:NAME" names NAME in the current directory.
  if (start == 0 && path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
      path[1] == ':')
    start = 2;
  return {path.substr(0, start), path.substr(start)};
}

Code resolve_directory(std::string_view text, ResolvedDir& out) {
  // The text must match exactly, case included. The listing handed back is a bare pointer, valid
  // only while its snapshot stays in state().
  for (const auto& snapshot : state().snapshots) {
    if (snapshot->full_listing && snapshot->dir->text == text) {
      out.dir = snapshot->dir;
      out.listing = snapshot.get();
      return Code::Ok;
    }
  }
  // The drive letter is dropped, so "C:\MAIL\" and "D:\MAIL\" lead to the same host directory.
  std::string_view rest = text;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
    rest.remove_prefix(2);

  OwnedFd current;
  // Without a leading separator `current` stays empty, and the walk starts at the current
  // directory.
  if (!rest.empty() && is_separator(rest[0])) {
    if (Code code = open_root(current); code != Code::Ok) return code;
  }
  // For "D:\MAIL\NET\" the root is already open; the leading separator gives an empty component,
  // then MAIL and NET are opened in turn.
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    // Steps over the separator too, except at the end of the text, where there is none.
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty()) continue;
    int dirfd = current.get() >= 0 ? current.get() : AT_FDCWD;
    OwnedFd child;
    if (Code code = open_component(dirfd, nullptr, component, child); code != Code::Ok)
      return code;
    // Closes the parent only now, because the child was opened relative to it.
    current = std::move(child);
  }
  auto dir = std::make_shared<Dir>();
  dir->text = std::string(text);
  // Text such as "" or "C:" opens nothing, and the Dir keeps its default AT_FDCWD.
  if (current.get() >= 0) dir->fd = current.release();
  out.dir = std::move(dir);
  out.listing = nullptr;
  return Code::Ok;
}

Code resolve_path(const char* path, SplitPath& split, ResolvedDir& where) {
  if (std::strlen(path) > kMaxPath) {
    note_host_error(ENAMETOOLONG);
    return Code::PathNotFound;
  }
  split = split_path(path);
  // An empty path or one ending in a separator stops here, before any host call and with no host
  // error noted.
  if (split.name.empty()) return Code::PathNotFound;
  return resolve_directory(split.directory, where);
}

int fold_lookup(int dirfd, std::string_view name, std::string& real) {
  // Opening "." gives a fresh descriptor, so the listing starts at the first entry and works for
  // AT_FDCWD as well.
  OwnedFd listing(open_at(dirfd, ".", kDirectoryFlags));
  if (listing.get() < 0) return errno;
  std::string exact;
  std::string folded;
  int equal = 0;
  // The whole directory is read even after an exact match, as the visitor cannot stop the listing.
  int result = list_directory(listing.get(), [&](std::string_view entry, uint8_t, uint64_t) {
    if (entry == name) {
      exact = entry;
    } else if (folds_equal(entry, name)) {
      folded = entry;
      ++equal;
    }
  });
  if (result != 0) return result;
  if (!exact.empty()) {
    real = exact;
    return 0;
  }
  // With both "Mail" and "mail" present, "MAIL" fits two entries; neither is picked and the name
  // counts as missing.
  if (equal != 1) return ENOENT;
  real = folded;
  return 0;
}

// ---- run-wide state ------------------------------------------------------------

LayerState g_layer_state;

Code failed(Code code) {
  // The enumerator's own value is the DOS error number stored.
  state().extended_error = static_cast<uint16_t>(code);
  return code;
}

// Only the latest error is kept, and a later success does not reset it.
void note_host_error(int error) { state().host_error = error; }

}  // namespace vf::dos::detail

namespace vf::dos {

int last_host_error() { return detail::state().host_error; }

// Call this before a service to tell its host error from an older one.
void clear_host_error() { detail::state().host_error = 0; }

}  // namespace vf::dos
