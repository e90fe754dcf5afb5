#include "dosfile/paths.h"

#include <pwd.h>
#include <unistd.h>

#include <cctype>
#include <utility>

#include "dosfile/host_errors.h"
#include "dosfile/layer_state.h"

namespace vf::dos::detail {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A missing or unusable component before the last one: path not found.
Outcome directory_failure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
      return {Code::PathNotFound, error};
    default:
      return host_failure(error);
  }
}

// Opens the root into `fd`; Ok or the outcome of the failure.
Outcome open_root(OwnedFd& fd) {
  fd.reset(open_at(AT_FDCWD, "/", kDirectoryFlags));
  return fd.get() >= 0 ? Outcome() : directory_failure(errno);
}

// The Linux limit on links followed in one resolution.
constexpr int kMostLinks = 40;
// Not an errno: a link of another owner, which root does not follow.
constexpr int kRefusedLink = -1;

// What a walk refused, and the words for it.
struct Walk {
  int links = 0;
  std::string refused_link;
};

int open_host_directory(int dirfd, const char* name, Walk& walk, OwnedFd& out);

std::string user_name(uid_t uid) {
  char buffer[1024];
  passwd entry;
  passwd* found = nullptr;
  if (getpwuid_r(uid, &entry, buffer, sizeof buffer, &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

std::string refused_link_words(int dirfd, const char* name, uid_t owner) {
  std::string path = host_path_of_descriptor(dirfd);
  if (!path.empty() && path.back() != '/') path += '/';
  const std::string user = user_name(owner);
  return path + name + " is a symbolic link owned by " + user +
         "; root does not follow it (run vornafel as " + user + ")";
}

// The target of a host path from `dirfd`, component by component under the
// same rule: 0 with `out` open, or an errno, or kRefusedLink.
int walk_host_path(int dirfd, const std::string& path, Walk& walk, OwnedFd& out) {
  OwnedFd current;
  if (path.starts_with('/')) {
    current.reset(open_at(AT_FDCWD, "/", kDirectoryFlags));
    if (current.get() < 0) return errno;
  } else {
    current.reset(open_at(dirfd, ".", kDirectoryFlags));
    if (current.get() < 0) return errno;
  }
  size_t at = 0;
  while (at < path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string::npos) end = path.size();
    const std::string component = path.substr(at, end - at);
    at = end + 1;
    if (component.empty()) continue;
    OwnedFd child;
    if (int error = open_host_directory(current.get(), component.c_str(), walk, child); error != 0)
      return error;
    current = std::move(child);
  }
  out = std::move(current);
  return 0;
}

// A component that is a symbolic link, for root: opened as the link itself,
// so the owner read and the target read are of one and the same link.
int follow_link_as_root(int dirfd, const char* name, Walk& walk, OwnedFd& out) {
  OwnedFd link(open_at(dirfd, name, O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (link.get() < 0) return errno;
  struct stat st;
  if (stat_fd(link.get(), st) != 0) return errno;
  if (S_ISDIR(st.st_mode)) {  // swapped back to a directory meanwhile: that very one
    out.reset(open_at(link.get(), ".", kDirectoryFlags));
    return out.get() >= 0 ? 0 : errno;
  }
  if (!S_ISLNK(st.st_mode)) return ENOTDIR;
  if (st.st_uid != 0) {
    walk.refused_link = refused_link_words(dirfd, name, st.st_uid);
    return kRefusedLink;
  }
  if (++walk.links > kMostLinks) return ELOOP;
  char target[4096];
  const ssize_t length = readlinkat(link.get(), "", target, sizeof target);
  if (length < 0) return errno;
  if (static_cast<size_t>(length) >= sizeof target) return ENAMETOOLONG;
  return walk_host_path(dirfd, std::string(target, static_cast<size_t>(length)), walk, out);
}

// A directory entry opened as a directory; a root run never passes through
// a link it does not own (O_NOFOLLOW refuses a link, which is then looked at).
int open_host_directory(int dirfd, const char* name, Walk& walk, OwnedFd& out) {
  if (state().euid != 0) {
    out.reset(open_at(dirfd, name, kDirectoryFlags));
    return out.get() >= 0 ? 0 : errno;
  }
  out.reset(open_at(dirfd, name, kDirectoryFlags | O_NOFOLLOW));
  if (out.get() >= 0) return 0;
  if (errno != ELOOP && errno != ENOTDIR) return errno;  // a link gives either
  return follow_link_as_root(dirfd, name, walk, out);
}

// Opens the directory `component` names inside `dirfd` into `fd`; Ok or the
// outcome of the failure.
Outcome open_component(int dirfd, const Snapshot* listing, std::string_view component,
                       OwnedFd& fd) {
  Walk walk;
  int result = on_entry(dirfd, listing, component, [&](const char* name) {
    return open_host_directory(dirfd, name, walk, fd);
  });
  if (result == kRefusedLink) {
    Outcome refused = directory_failure(ELOOP);
    refused.cause.refused_link = std::move(walk.refused_link);
    return refused;
  }
  if (result != 0) return directory_failure(result);
  return {};
}

}  // namespace

// The separator stays with the directory: "C:\MAIL\1.MSG" gives "C:\MAIL\" and "1.MSG". Both views
// point into `path`, which must outlive them.
SplitPath split_path(std::string_view path) {
  size_t last = path.find_last_of("\\/");
  size_t start = last == std::string_view::npos ? 0 : last + 1;
  // "X:NAME" names NAME in the current directory.
  if (start == 0 && path.size() >= 2 && std::isalpha(static_cast<unsigned char>(path[0])) &&
      path[1] == ':')
    start = 2;
  return {path.substr(0, start), path.substr(start)};
}

Outcome resolve_directory(std::string_view text, ResolvedDir& out) {
  for (const auto& snapshot : state().snapshots) {
    if (snapshot->full_listing && snapshot->dir->text == text) {
      out.dir = snapshot->dir;
      out.listing = snapshot.get();
      return Code::Ok;
    }
  }
  std::string_view rest = text;
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
    rest.remove_prefix(2);

  OwnedFd current;
  if (!rest.empty() && is_separator(rest[0])) {
    if (Outcome opened = open_root(current); opened != Code::Ok) return opened;
  }
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    if (component.empty()) continue;
    int dirfd = current.get() >= 0 ? current.get() : AT_FDCWD;
    OwnedFd child;
    if (Outcome opened = open_component(dirfd, nullptr, component, child); opened != Code::Ok)
      return opened;
    current = std::move(child);
  }
  auto dir = std::make_shared<Dir>();
  dir->text = std::string(text);
  if (current.get() >= 0) dir->fd = current.release();
  out.dir = std::move(dir);
  out.listing = nullptr;
  return Code::Ok;
}

Outcome resolve_path(const char* path, SplitPath& split, ResolvedDir& where) {
  if (std::strlen(path) > kMaxPath) return {Code::PathNotFound, ENAMETOOLONG};
  split = split_path(path);
  if (split.name.empty()) return Code::PathNotFound;
  return resolve_directory(split.directory, where);
}

std::string host_path_of_descriptor(int fd) {
  char path[4096];
  if (fd == AT_FDCWD) return getcwd(path, sizeof path) ? path : "";
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t length = readlink(link.c_str(), path, sizeof path);
  if (length <= 0 || static_cast<size_t>(length) >= sizeof path) return "";
  return std::string(path, static_cast<size_t>(length));
}

int fold_lookup(int dirfd, std::string_view name, std::string& real) {
  // A fresh descriptor, because list_directory starts at the current position and `dirfd` may
  // already have been read to its end.
  OwnedFd listing(open_at(dirfd, ".", kDirectoryFlags));
  if (listing.get() < 0) return errno;
  std::string exact;
  std::string folded;
  int equal = 0;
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
  // An exact match has won by now. With "a.msg" and "A.msg" present, "A.MSG" counts two equals and
  // is not found, rather than picking one arbitrarily.
  if (equal != 1) return ENOENT;
  real = folded;
  return 0;
}

}  // namespace vf::dos::detail
