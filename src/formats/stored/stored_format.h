// The stored-message directory as a format of the run (PATH: entries): its
// row of the registry (formats/formats.h).
#pragma once

#include "runtime/text.h"
#include "purge/area_check.h"
#include "purge/format.h"

namespace vf {

extern const Format kStoredFormat;

// A stored-message directory (`current_path` ends in a backslash): the *.MSG
// names its search finds whose message number is 1 or more.
AreaCheck check_stored_area(const Text& current_path);

}  // namespace vf
