// DOS names on a Linux file system: 8.3 validity, case folding, wildcards,
// packed time and date. Pure functions, no host calls.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>

namespace vf::dos {

constexpr size_t kMaxDosName = 12;  // eight characters, a dot, three characters

// A to Z for a to z; every other byte unchanged (ascii_upper, runtime/text.h).
std::string fold(std::string_view name);
bool folds_equal(std::string_view a, std::string_view b);

// 1 to 8 name characters, optionally a dot and 1 to 3 extension characters;
// no space, no second dot, none of "*+,./:;<=>?[\]|, no byte below 33 or 127.
bool is_dos_name(std::string_view name);

bool has_wildcards(std::string_view name);

// DOS matching: both sides in their 11-character form (name and extension
// padded with spaces; '*' fills the rest of its part with '?'), compared
// position by position, '?' matching anything, letters without regard to case.
bool wildcard_match(std::string_view pattern, std::string_view name);

// Packed local time and date of a moment, clamped to 1980-01-01 .. 2107-12-31.
struct PackedTime {
  uint16_t time;  // bits 11-15 hours, 5-10 minutes, 0-4 seconds / 2
  uint16_t date;  // bits 9-15 year - 1980, 5-8 month, 0-4 day
};
PackedTime pack_time(time_t moment);

}  // namespace vf::dos
