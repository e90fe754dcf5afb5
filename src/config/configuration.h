// What VORNAFEL.CFG holds once read: the area list, the name list and the
// charsets of its CHARSET: lines.
#pragma once

#include <optional>
#include <string_view>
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

}  // namespace vf
