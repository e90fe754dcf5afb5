/*
 * Turns DOS path text into an open host directory and a last name. resolve_path splits the text
 * and hands the front part to resolve_directory, which opens one component at a time, each inside
 * the directory opened before it. Names are tried through on_entry, which falls back to
 * fold_lookup when the exact spelling is missing. A failed open leaves its errno in the shared
 * state and comes back as a DOS code.
 */
#include "dosfile/paths.h"

#include <cctype>

#include "dosfile/host_errors.h"
#include "dosfile/layer_state.h"

namespace vf::dos::detail {
namespace {

constexpr int kDirectoryFlags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOCTTY;

bool is_separator(char c) { return c == '\\' || c == '/'; }

// A missing or unusable component before the last one: path not found.
Code directory_code(int error) {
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
    return child >= 0 ? 0 : errno;
  });
  if (result != 0) return directory_code(result);
  fd.reset(child);
  return Code::Ok;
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

Code resolve_directory(std::string_view text, ResolvedDir& out) {
  // Texts must match byte for byte. `out.listing` is borrowed and dangles once that snapshot is
  // released, while `out.dir` is shared.
  for (const auto& snapshot : state().snapshots) {
    if (snapshot->full_listing && snapshot->dir->text == text) {
      out.dir = snapshot->dir;
      out.listing = snapshot.get();
      return Code::Ok;
    }
  }
  std::string_view rest = text;
  // The drive letter is dropped, so "C:\MAIL\" and "D:\MAIL\" walk the same host directories.
  if (rest.size() >= 2 && std::isalpha(static_cast<unsigned char>(rest[0])) && rest[1] == ':')
    rest.remove_prefix(2);

  OwnedFd current;
  if (!rest.empty() && is_separator(rest[0])) {
    if (Code code = open_root(current); code != Code::Ok) return code;
  }
  while (!rest.empty()) {
    size_t end = 0;
    while (end < rest.size() && !is_separator(rest[end])) ++end;
    std::string_view component = rest.substr(0, end);
    rest.remove_prefix(end < rest.size() ? end + 1 : end);
    // Doubled separators leave empty components, which are skipped.
    if (component.empty()) continue;
    int dirfd = current.get() >= 0 ? current.get() : AT_FDCWD;
    OwnedFd child;
    if (Code code = open_component(dirfd, nullptr, component, child); code != Code::Ok)
      return code;
    current = std::move(child);
  }
  auto dir = std::make_shared<Dir>();
  dir->text = std::string(text);
  // Nothing was opened for an empty text or a bare "C:"; `fd` then keeps Dir's own default.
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
  if (split.name.empty()) return Code::PathNotFound;
  return resolve_directory(split.directory, where);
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
