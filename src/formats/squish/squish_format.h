// A Squish message base as a format of the run (SQUISH: entries): its row of
// the registry (formats/formats.h).
#pragma once

#include "runtime/text.h"
#include "purge/area_check.h"
#include "purge/format.h"

namespace vf {

extern const Format kSquishFormat;

// A Squish base (its path without extension): the index records 1 to num_msg
// whose frames are messages. A damaged base cannot be read.
AreaCheck check_squish_base(const Text& base);

}  // namespace vf
