// The configuration: VORNAFEL.CFG, read once into the path list and the name list.
#pragma once

#include <cstdint>
#include <string_view>
#include <optional>
#include <vector>

#include "codepage/charset.h"
#include "runtime/text.h"

namespace vf {

// An area entry: the id of its format, as its keyword row names it ("stored"
// for PATH:, "jam" for JAM:; the formats' registry, formats/formats.h, has
// a row for each), and its value.
struct AreaEntry {
  std::string_view format;
  Text value;
  // The charset of the CHARSET: line before the entry; none before the
  // first one (bytes compared, a to z without case).
  std::optional<Charset> charset;
  bool operator==(const AreaEntry&) const = default;
};

// Entries in file order; the slot of an entry is its index + 1. Upper-case
// texts without surrounding spaces, possibly empty. No fixed capacity. The
// areas of both formats stand in one list, in the order of their entries.
struct Configuration {
  std::vector<AreaEntry> areas;
  std::vector<Text> names;
  // The CHARSET: lines in file order. With any, the names are UTF-8 text.
  std::vector<Charset> charsets;

  std::optional<Charset> charset_in_force() const {
    return charsets.empty() ? std::nullopt : std::optional<Charset>(charsets.back());
  }
};

enum class LoadResult { Accepted, Rejected };

struct LoadNotes;  // entries.h: where the entries stood, why a file was refused

// Opens "VORNAFEL.CFG" in the current directory and reads it to its end, or to
// the first entry that begins with no keyword (Rejected). A failure to
// open or read the file raises a run-time error. The file stays open until
// the end of the run.
LoadResult load_configuration(Configuration& config, LoadNotes* notes = nullptr);

}  // namespace vf
