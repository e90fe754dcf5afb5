// Transfer areas and the find services, over snapshots of host directories.
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <utility>

#include "dosfile/dos.h"
#include "dosfile/dosname.h"
#include "dosfile/host_calls.h"
#include "dosfile/host_errors.h"
#include "dosfile/layer_state.h"
#include "dosfile/paths.h"
#include "dosfile/private_names.h"

namespace vf::dos {
namespace {

using namespace detail;

// The reserved bytes 0-20 of a transfer area hold what find next goes on from.
constexpr int kStateTag = 0;       // kTag when the area holds a search of this layer
constexpr int kStateSnapshot = 1;  // 4 bytes: the snapshot's id
constexpr int kStatePosition = 5;  // 4 bytes: index of the next entry
constexpr int kStatePending = 9;   // 1: the found entry's details are not read yet
constexpr int kStateSize = 21;
constexpr uint8_t kTag = 'V';

constexpr uint8_t kTypeUnknown = 0xFF;  // the listing did not say; ask the host

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void put32(uint8_t* p, uint32_t v) {
  put16(p, static_cast<uint16_t>(v));
  put16(p + 2, static_cast<uint16_t>(v >> 16));
}

uint32_t get32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

Snapshot* snapshot_of(const uint8_t* area) {
  if (area[kStateTag] != kTag) return nullptr;
  const uint32_t id = get32(area + kStateSnapshot);
  for (auto& snapshot : state().snapshots)
    if (snapshot->id == id && snapshot->owner == area) return snapshot.get();
  return nullptr;
}

// Drops the snapshots `gone` picks. The storage of a listing's entries is
// kept for the next listing (the larger one, where two are dropped), so
// that area after area lists into the same memory.
template <class Gone>
void release_if(Gone gone) {
  auto& snapshots = state().snapshots;
  for (auto it = snapshots.begin(); it != snapshots.end();) {
    if (!gone(**it)) {
      ++it;
      continue;
    }
    std::vector<Entry>& spare = state().spare_entries;
    if ((*it)->entries.capacity() > spare.capacity()) spare = std::move((*it)->entries);
    it = snapshots.erase(it);
  }
}

void release(const Snapshot* gone) {
  release_if([&](const Snapshot& s) { return &s == gone; });
}

void release_owned_by(const uint8_t* area) {
  release_if([&](const Snapshot& s) { return s.owner == area; });
}

// Entry storage for a new listing: the spare one, emptied.
std::vector<Entry> take_spare_entries() {
  std::vector<Entry> entries = std::move(state().spare_entries);
  state().spare_entries = {};
  entries.clear();
  return entries;
}

void write_details(uint8_t* area, const FoundDetails& details) {
  area[kFoundAttribute] = details.attribute;
  put16(area + kFoundTime, details.time);
  put16(area + kFoundDate, details.date);
  put32(area + kFoundSize, details.size);
}

// The find data of entry `index` of `snapshot`, and where find next goes on.
void write_found(uint8_t* area, const Snapshot& snapshot, uint32_t index) {
  const Entry& entry = snapshot.entries[index];
  snapshot.last_found = index;
  area[kStateTag] = kTag;
  put32(area + kStateSnapshot, snapshot.id);
  put32(area + kStatePosition, index + 1);
  area[kStatePending] = entry.detailed ? 0 : 1;
  FoundDetails details = entry.details;
  if (!entry.detailed) details.attribute = entry.attribute;
  write_details(area, details);
  std::memcpy(area + kFoundName, entry.shown.data(), kMaxDosName + 1);  // NUL-padded
}

uint8_t attribute_of_type(uint8_t type) {
  switch (type) {
    case DT_REG: return 0;
    case DT_DIR: return kAttrDirectory;
    case DT_UNKNOWN: return kTypeUnknown;
    default: return kAttrSystem;  // a symlink, device, pipe or socket
  }
}

// Hidden, system and directory entries are found only when the mask asks for them.
bool wanted(uint8_t attribute, uint16_t mask) {
  const uint8_t excluding = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attribute & excluding & ~mask) == 0;
}

// An entry for the host name `real` of the 8.3 name `dos`.
void set_names(Entry& entry, std::string_view real, const DosName& dos) {
  std::memcpy(entry.real.data(), real.data(), real.size());
  entry.real[real.size()] = '\0';
  entry.shown = dos.shown;
  entry.shown_length = dos.length;
}

// A directory that went away while it was being listed: path not found.
Outcome listing_failure(int error) {
  return host_failure(error, error == ENOENT ? Code::PathNotFound : dos_code(error));
}

// A directory to list from its start: the one just resolved, or a fresh
// descriptor on a directory that an earlier listing already read to its end.
Outcome listing_dir(const ResolvedDir& where, std::shared_ptr<Dir>& out) {
  if (!where.listing && where.dir->fd >= 0) {
    out = where.dir;
    return Code::Ok;
  }
  int fd = open_at(where.dir->fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return listing_failure(errno);
  out = std::make_shared<Dir>();
  out->fd = fd;
  out->text = where.dir->text;
  return Code::Ok;
}

// Which entries are case twins: not upper-case already, and upper-cased the
// same as another entry.
std::vector<bool> case_twins(const std::vector<Entry>& entries) {
  std::unordered_map<std::string_view, uint32_t> folded_count;
  folded_count.reserve(entries.size());
  for (const Entry& entry : entries) ++folded_count[entry.shown_name()];
  std::vector<bool> twin(entries.size());
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry& entry = entries[i];
    twin[i] = entry.shown_name() != entry.real_name() && folded_count[entry.shown_name()] > 1;
  }
  return twin;
}

// One listing of the directory: the 8.3 entries that match the pattern and
// the mask, in directory order. An entry whose upper-case name would resolve
// to another entry (a case twin) is left out. Private names left by an
// interrupted removal are told of.
Outcome list_matching(const ResolvedDir& where, const DosPattern& pattern, uint16_t mask,
                      Snapshot& out) {
  if (Outcome listed = listing_dir(where, out.dir); listed != Code::Ok) return listed;
  std::vector<Entry>& entries = out.entries;
  entries = take_spare_entries();
  std::vector<std::string> private_names;
  bool any_folded = false;  // a name that is not upper-case already
  DosName dos;
  int result =
      list_directory(out.dir->fd, [&](std::string_view name, uint8_t type, uint64_t inode) {
        if (!read_dos_name(name, dos)) {
          if (is_private_name(name)) private_names.emplace_back(name);
          return;
        }
        if (!pattern.matches(dos.fcb)) return;
        Entry& entry = entries.emplace_back();
        set_names(entry, name, dos);
        entry.attribute = attribute_of_type(type);
        entry.listed_inode = inode;
        any_folded |= entry.shown != entry.real;  // both NUL-padded
      });
  if (result != 0) return listing_failure(result);
  report_private_names_left(*out.dir, private_names);

  // Case twins: only a name that is not upper-case can have one.
  std::vector<bool> twin;
  if (any_folded) twin = case_twins(entries);
  size_t kept = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    Entry& entry = entries[i];
    if (any_folded && twin[i]) continue;
    if (entry.attribute == kTypeUnknown) {
      if (!complete_details(*out.dir, entry)) continue;  // gone since the listing
      entry.attribute = entry.details.attribute;
    }
    if (!wanted(entry.attribute, mask)) continue;
    if (kept != i) entries[kept] = entry;
    ++kept;
  }
  entries.resize(kept);
  out.full_listing = true;
  return Code::Ok;
}

// A name without wildcards: one direct lookup, no listing.
Outcome lookup_one(const ResolvedDir& where, std::string_view name, uint16_t mask,
                   Snapshot& out) {
  const int dirfd = where.dir->fd;
  struct stat st;
  std::string real;
  int result = on_entry(dirfd, where.listing, name, [&](const char* candidate) {
    if (stat_at(dirfd, candidate, st) != 0) return errno;
    real = candidate;
    return 0;
  });
  if (result != 0) return host_failure(result);  // ENOENT: file not found
  DosName dos;
  if (!read_dos_name(real, dos)) return Code::FileNotFound;  // not an 8.3 name: invisible to DOS
  Entry entry;
  set_names(entry, real, dos);
  entry.details = details_of(st);
  entry.detailed = true;
  entry.listed_inode = st.st_ino;
  entry.attribute = entry.details.attribute;
  if (!wanted(entry.attribute, mask)) return Code::FileNotFound;
  out.dir = where.dir;
  out.entries.push_back(entry);
  return Code::Ok;
}

uint32_t new_snapshot_id() {
  uint32_t& last = state().last_snapshot_id;
  if (++last == 0) ++last;
  return last;
}

}  // namespace

uint8_t* get_transfer_area() { return state().current_area; }

void set_transfer_area(uint8_t* area) {
  state().current_area = area ? area : state().default_area.data();
}

Outcome find_first(const char* pattern, uint16_t attributes) {
  uint8_t* area = get_transfer_area();
  release_owned_by(area);
  std::memset(area, 0, kStateSize);
  SplitPath split;
  ResolvedDir where;
  if (Outcome resolved = resolve_path(pattern, split, where); resolved != Code::Ok)
    return failed(std::move(resolved));

  auto snapshot = std::make_unique<Snapshot>();
  const bool wild = has_wildcards(split.name);
  Outcome found = wild ? list_matching(where, DosPattern(split.name), attributes, *snapshot)
                       : lookup_one(where, split.name, attributes, *snapshot);
  if (found != Code::Ok) return failed(std::move(found));
  if (snapshot->entries.empty()) return failed(wild ? Code::NoMoreFiles : Code::FileNotFound);
  snapshot->id = new_snapshot_id();
  snapshot->owner = area;
  write_found(area, *snapshot, 0);
  state().snapshots.push_back(std::move(snapshot));
  return Code::Ok;
}

Outcome find_next() {
  uint8_t* area = get_transfer_area();
  Snapshot* snapshot = snapshot_of(area);
  if (!snapshot) return failed(Code::NoMoreFiles);
  const uint32_t next = get32(area + kStatePosition);
  if (next >= snapshot->entries.size()) {
    release(snapshot);  // exhausted: nothing more will be asked of it
    return failed(Code::NoMoreFiles);
  }
  write_found(area, *snapshot, next);
  return Code::Ok;
}

void fill_found_details(uint8_t* area) {
  if (area[kStatePending] == 0) return;
  Snapshot* snapshot;
  Entry* entry = found_entry(area, snapshot);
  if (!entry || !complete_details(*snapshot->dir, *entry)) return;
  write_details(area, entry->details);
  area[kStatePending] = 0;
}

std::string host_directory_path_of(const char* directory, Cause& why) {
  detail::ResolvedDir where;
  if (Outcome resolved = detail::resolve_directory(directory, where); resolved != Code::Ok) {
    why = std::move(resolved.cause);
    return "";
  }
  return detail::host_path_of_descriptor(where.dir->fd);
}

std::string found_host_path(const uint8_t* area) {
  Snapshot* snapshot;
  const Entry* entry = found_entry(area, snapshot);
  if (!entry) return "";
  std::string path = detail::host_path_of_descriptor(snapshot->dir->fd);
  if (path.empty()) return "";
  if (path.back() != '/') path += '/';
  return path + entry->real.data();
}

namespace detail {
void release_all_snapshots() {
  state().snapshots.clear();
  state().spare_entries = {};
}

Entry* found_entry(const uint8_t* area, Snapshot*& snapshot) {
  snapshot = snapshot_of(area);
  const uint32_t next = get32(area + kStatePosition);
  if (!snapshot || next == 0 || next > snapshot->entries.size()) return nullptr;
  return &snapshot->entries[next - 1];
}
}  // namespace detail

}  // namespace vf::dos
