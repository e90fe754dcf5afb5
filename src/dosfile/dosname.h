// DOS names on a Linux file system: 8.3 validity, case folding, wildcards,
// packed time and date. Pure functions, no host calls.
#pragma once

#include <array>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vf::dos {

constexpr size_t kMaxDosName = 12;  // eight characters, a dot, three characters
constexpr size_t kFcbSize = 11;     // the name part in 8 positions, the extension in 3

// The 11-character form of a name or pattern: name part and extension part
// padded with spaces, letters in upper case.
using Fcb = std::array<char, kFcbSize>;

// A to Z for a to z; every other byte unchanged (ascii_upper, runtime/text.h).
std::string fold(std::string_view name);
bool folds_equal(std::string_view a, std::string_view b);

// 1 to 8 name characters, optionally a dot and 1 to 3 extension characters;
// no space, no second dot, none of "*+,./:;<=>?[\]|, no byte below 33 or 127.
bool is_dos_name(std::string_view name);

// A host name read as an 8.3 name, in one pass: its upper-case form and its
// 11-character form. False when it is no 8.3 name (is_dos_name).
struct DosName {
  std::array<char, kMaxDosName + 1> shown;  // upper case, NUL-padded to the end
  uint8_t length;                           // of shown
  Fcb fcb;
};
bool read_dos_name(std::string_view name, DosName& out);

bool has_wildcards(std::string_view name);

// A search pattern, made once for a whole listing: its 11-character form,
// '*' filling the rest of its part with '?', and the positions that are not
// '?', which alone decide.
class DosPattern {
 public:
  explicit DosPattern(std::string_view pattern);
  bool matches(const Fcb& name) const {
    for (uint8_t k = 0; k < fixed_count_; ++k)
      if (fcb_[fixed_[k]] != name[fixed_[k]]) return false;
    return true;
  }

 private:
  Fcb fcb_;
  std::array<uint8_t, kFcbSize> fixed_;
  uint8_t fixed_count_ = 0;
};

// DOS matching: both sides in their 11-character form, compared position by
// position, '?' matching anything, letters without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Packed local time and date of a moment, clamped to 1980-01-01 .. 2107-12-31.
struct PackedTime {
  uint16_t time;  // bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2
  uint16_t date;  // bits 9-15 year - 1980, 5-8 month, 0-4 day
};
PackedTime pack_time(time_t moment);

}  // namespace vf::dos
