// The area scan: purges one message area of the listed senders' messages.
#pragma once

#include <cstdint>
#include <optional>

#include "runtime/text.h"
#include "purge/message_area.h"
#include "purge/sender.h"

namespace vf {

// Deletions, owned by the run driver; the area scan only ever adds 1.
struct Tally {
  int64_t area_deletions = 0;  // reset after each area total line
  uint64_t grand_total = 0;    // never reset
};

enum class ScanMode : uint8_t {
  Delete,      // matching messages are deleted
  ReportOnly,  // matching messages are reported and counted, but left in place
};

// Walks `area` and deletes every message whose sender stands in `names`,
// printing the area heading (with `heading`, the area as configured), a
// line per deletion, and the no-files notice when the area has no message.
// Under `charset` its senders are read in it (or in the charset their CHRS
// kludge names), else compared as bytes.
void scan_area(MessageArea& area, const Text& heading, const SenderNames& names, Tally& tally,
               ScanMode mode = ScanMode::Delete, std::optional<Charset> charset = std::nullopt);

}  // namespace vf
