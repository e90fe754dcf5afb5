// DOS's delete services: the delete of a named file (41h), and the removal
// of the entry a search found, steps 3 to 6 of the identity protocol
// (identity.h): the file is first renamed to a private name in its own
// directory, then checked to be the file expected, and only then unlinked;
// a file that is not the one expected goes back under its own name. So no
// rename by another program between the check and the unlink can make the
// removal take another file.
#include <unistd.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "runtime/diagnostics.h"
#include "runtime/signals.h"
#include "dosfile/dos.h"
#include "dosfile/host_calls.h"
#include "dosfile/host_errors.h"
#include "dosfile/layer_state.h"
#include "dosfile/paths.h"
#include "dosfile/pin.h"
#include "dosfile/private_names.h"

namespace vf::dos {
namespace {

using namespace detail;

constexpr std::string_view kPrivatePrefix = ".vornafel-";
constexpr int kTriesForAFreeName = 100;

// Room for the prefix, a process id and a counter with their dashes, an
// 8.3 name and the NUL.
using PrivateName = std::array<char, 64>;

// ".vornafel-<process id>-<counter>-<name>", NUL-terminated: no other
// program's rename hits it by chance, and it still tells which message it
// was. Made on the stack: a removal makes no text.
void next_private_name(std::string_view name, PrivateName& out) {
  char* at = std::copy(kPrivatePrefix.begin(), kPrivatePrefix.end(), out.data());
  char* const end = out.data() + out.size() - 1;
  at = std::to_chars(at, end, state().pid).ptr;
  *at++ = '-';
  at = std::to_chars(at, end, ++state().private_names).ptr;
  *at++ = '-';
  at = std::copy_n(name.data(), std::min(name.size(), static_cast<size_t>(end - at)), at);
  *at = '\0';
}

bool is_expected(const struct ::statx& st, const FileIdentity& expected) {
  if (!S_ISREG(st.stx_mode)) return false;
  return !expected.known || identity_from(st) == expected;
}

// The outcome of a failed step of a removal; raises for a critical error.
// A file that is busy (a mount point) is refused like one access is denied
// to, as is one for which no free private name was found.
Outcome removal_failure(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
    case ELOOP:
    case ENAMETOOLONG: return {Code::FileNotFound, error};
    case EACCES:
    case EPERM:
    case EBUSY:
    case EEXIST: return {Code::AccessDenied, error};
    default: return host_failure(error);
  }
}

// A file whose status cannot be looked up cannot be told to be the one
// expected: it is not found, unless a device failed.
bool not_found_by_lookup(int error) {
  return error == ENOENT || error == ENOTDIR || error == ELOOP || error == ENAMETOOLONG ||
         error == EACCES || error == EPERM;
}

// Where renames without replacing are refused: the check, then the unlink.
Outcome remove_after_check(const Dir& dir, const Entry& entry, const FileIdentity& expected) {
  struct ::statx st;
  if (stat_entry(dir.fd, entry.real.data(), st) != 0) {
    if (not_found_by_lookup(errno)) return failed(Code::FileNotFound);
    return failed(host_failure(errno));
  }
  if (!is_expected(st, expected)) return failed(Code::FileNotFound);
  if (!(st.stx_mode & S_IWUSR)) return failed(Code::AccessDenied);
  if (unlink_at(dir.fd, entry.real.data()) != 0) return failed(removal_failure(errno));
  return Code::Ok;
}

// Puts a file set aside back under its own name; tells where it stays when
// it cannot go back. True when a new file has taken the name meanwhile.
bool name_taken_again(const Dir& dir, const char* aside, const char* name) {
  if (rename_no_replace(dir.fd, aside, name) == 0) return false;
  const int error = errno;
  if (error == ENOENT) return false;  // gone from where it was set aside: nothing to put back
  const std::string own = dir.text + name;
  const std::string kept = dir.text + aside;
  if (error == EEXIST) {
    report_problem(own + " changed while it was deleted and a new " + own +
                   " has appeared; the file that was there is kept as " + kept);
    return true;
  }
  report_problem(kept + " cannot be renamed back to " + own + ": " + std::strerror(error));
  return false;
}

Outcome remove_by_rename(Dir& dir, const Entry& entry, const FileIdentity& expected) {
  // A fatal signal waits while the file is set aside, so that no Ctrl-C or
  // kill that lets the program end leaves it under its private name.
  const FatalSignalsHeld held;
  const char* name = entry.real.data();
  PrivateName private_name;
  const char* aside = private_name.data();
  int moved = EEXIST;
  for (int tries = 0; moved == EEXIST && tries < kTriesForAFreeName; ++tries) {
    next_private_name(name, private_name);
    moved = rename_no_replace(dir.fd, name, aside) == 0 ? 0 : errno;
  }
  if (moved == EINVAL) {
    dir.rename_refused = true;
    diagnose(dir.text + ": this file system cannot rename without replacing; its messages are "
             "deleted after a check that each is the file whose header was read");
    return remove_after_check(dir, entry, expected);
  }
  if (moved != 0) return failed(removal_failure(moved));

  // What keeps the file from going: the errno of a failed call, or a DOS
  // code (with the errno of a lookup that found it gone).
  int error = 0;
  Outcome kept = Code::Ok;
  struct ::statx st;
  if (stat_entry(dir.fd, aside, st) != 0) {
    if (not_found_by_lookup(errno))
      kept = {Code::FileNotFound, errno};
    else
      error = errno;
  } else if (!is_expected(st, expected)) {
    kept = Code::FileNotFound;
  } else if (!(st.stx_mode & S_IWUSR)) {
    kept = Code::AccessDenied;
  } else if (unlink_at(dir.fd, aside) == 0) {
    return Code::Ok;
  } else {
    error = errno;
  }
  // Not removed: the file goes back where it was.
  if (name_taken_again(dir, aside, name) && error == 0)
    return failed({Code::KeptAside, kept.cause.error});
  return failed(error != 0 ? removal_failure(error) : kept);
}

}  // namespace

Outcome remove(const char* path) {
  SplitPath split;
  ResolvedDir where;
  if (Outcome resolved = resolve_path(path, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));
  const int dirfd = where.dir->fd;
  int result = on_entry(dirfd, where.listing, split.name, [&](const char* name) {
    struct stat st;
    if (stat_at(dirfd, name, st) != 0) return errno;
    if (S_ISDIR(st.st_mode) || (S_ISREG(st.st_mode) && !(st.st_mode & S_IWUSR))) return EACCES;
    return unlink_at(dirfd, name) == 0 ? 0 : errno;
  });
  if (result == 0) return Code::Ok;
  return failed(host_failure(result));
}

Outcome remove_found(const uint8_t* area, const FileIdentity& expected) {
  struct Unpin {
    ~Unpin() { release_pin(); }
  } unpin;
  Snapshot* snapshot;
  const Entry* entry = found_entry(area, snapshot);
  if (!entry) return failed(Code::FileNotFound);
  Dir& dir = *snapshot->dir;
  return dir.rename_refused ? remove_after_check(dir, *entry, expected)
                            : remove_by_rename(dir, *entry, expected);
}

namespace detail {

bool is_private_name(std::string_view name) { return name.starts_with(kPrivatePrefix); }

void report_private_names_left(const Dir& dir, const std::vector<std::string>& names) {
  for (const std::string& name : names)
    report_problem(dir.text + name +
                   " was left by a run that ended while it deleted a message; it is not deleted");
}

}  // namespace detail
}  // namespace vf::dos
