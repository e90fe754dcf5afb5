// A JAM message base as a format of the run (JAM: entries): its row of the
// registry (formats/formats.h).
#pragma once

#include "runtime/text.h"
#include "purge/area_check.h"
#include "purge/format.h"

namespace vf {

extern const Format kJamFormat;

// A JAM base (its path without extension): the index records that are not
// empty and whose headers are not DELETED, LOCKED ones too. A damaged base
// cannot be read.
AreaCheck check_jam_base(const Text& base);

}  // namespace vf
