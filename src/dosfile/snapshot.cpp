/*
 * Answers name lookups in a snapshot and turns host file status into DOS find details. Details are
 * read at most once per entry after a successful lookup, since the detailed flag then
 * short-circuits later calls.
 */
#include "dosfile/snapshot.h"

#include <cerrno>

#include "dosfile/dos.h"
#include "dosfile/host_calls.h"

namespace vf::dos::detail {

Dir::~Dir() {
  // AT_FDCWD is negative, so the current directory is not closed here.
  if (fd >= 0) close_quietly(fd);
}

const Entry* Snapshot::find(std::string_view shown) const {
  if (last_found < entries.size() && entries[last_found].shown_name() == shown)
    return &entries[last_found];
  if (!indexed) {
    by_shown_name.reserve(entries.size());
    // The keys are views into entries, so entries must stay unchanged once indexed; for duplicate
    // names emplace keeps the first.
    for (uint32_t i = 0; i < entries.size(); ++i) by_shown_name.emplace(entries[i].shown_name(), i);
    indexed = true;
  }
  auto it = by_shown_name.find(shown);
  return it == by_shown_name.end() ? nullptr : &entries[it->second];
}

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
  // A 5 GiB file is reported as 0xFFFFFFFF instead of wrapping to 1 GiB.
  d.size = st.st_size > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<uint32_t>(st.st_size);
  return d;
}

bool complete_details(const Dir& dir, Entry& entry) {
  if (entry.detailed) return true;
  struct stat st;
  if (stat_at(dir.fd, entry.real.data(), st) != 0) return false;
  entry.details = details_of(st);
  entry.detailed = true;
  return true;
}

}  // namespace vf::dos::detail
