// The report of the purge on standard output: every line an area scan and
// the run's totals print, for every format of message area, each at its step.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "codepage/charset.h"

namespace vf {

// An empty line, "Scanning <area> ...", an empty line; `area` as configured.
void print_area_heading(std::string_view area);

// "Killed message #", the number, "from:" at column 24 and the display sender
// at column 30. A number of more than five digits is followed by "from:"
// right after its trailing space and by one space before the sender, so
// that the line is not broken. On the console the sender's bytes show in
// its charset, where it has one.
void print_deletion_line(uint64_t number, std::string_view display_sender,
                         std::optional<Charset> charset = std::nullopt);

// An empty line, the bell and "** No Files **" in the next print zone, an empty line.
void print_no_files();

// The empty line that closes an area with files.
void print_area_end();

// An empty line, "Total of <n> messages deleted from <area>", an empty line.
void print_area_total(int64_t area_deletions, std::string_view area);

// An empty line and "<n> Messages Deleted".
void print_grand_total(uint64_t grand_total);

}  // namespace vf
