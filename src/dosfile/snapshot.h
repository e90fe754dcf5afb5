// Inside the DOS layer: the model of a directory search. A find first lists
// the host directory once into a snapshot of the matching entries; find next
// and every service that names a listed entry work from it.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "dosfile/dosname.h"

namespace vf::dos::detail {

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
};

// One listed entry; a listing holds thousands of them, so it is kept small.
struct Entry {
  std::array<char, kMaxDosName + 1> shown{};  // upper-case 8.3 name, NUL-padded
  std::array<char, kMaxDosName + 1> real{};   // the host's name of the entry, NUL-padded
  uint8_t shown_length = 0;                   // of both names
  uint8_t attribute = 0;                      // from the listing's entry type
  bool detailed = false;                      // details read from the host
  uint64_t listed_inode = 0;                  // the inode the listing (or lookup) saw
  FoundDetails details;
  std::string_view shown_name() const { return {shown.data(), shown_length}; }
  std::string_view real_name() const { return {real.data(), shown_length}; }
};

// What one find first saw: the matching entries, in directory order. Find next
// walks it, so changes to the directory after the listing change nothing.
struct Snapshot {
  uint32_t id = 0;
  const uint8_t* owner = nullptr;  // the transfer area whose search this is
  std::shared_ptr<Dir> dir;
  bool full_listing = false;  // from a listing (else one direct lookup)
  std::vector<Entry> entries;
  // The entry a search handed out last: the name the caller most likely asks
  // for next, so it is tried before the map, which is made only when another
  // name is asked for.
  mutable uint32_t last_found = 0;
  mutable bool indexed = false;
  mutable std::unordered_map<std::string_view, uint32_t> by_shown_name;

  const Entry* find(std::string_view shown) const;
};

FoundDetails details_of(const struct stat& st);
// Reads the details of an entry from the host, if not known yet; false when it is gone.
bool complete_details(const Dir& dir, Entry& entry);

}  // namespace vf::dos::detail
