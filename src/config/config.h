// The configuration: VORNAFEL.CFG, read once into the path list and the name list.
#pragma once

#include <vector>

#include "runtime/text.h"

namespace vf {

// Entries in file order; the slot of an entry is its index + 1. Upper-case
// texts without surrounding spaces, possibly empty. No fixed capacity.
struct Configuration {
  std::vector<Text> paths;
  std::vector<Text> names;
};

enum class LoadResult { Accepted, Rejected };

// Opens "VORNAFEL.CFG" in the current directory and reads it to its end, or to
// the first entry that begins with neither keyword (Rejected). A failure to
// open or read the file raises a run-time error. The file stays open until
// the end of the run.
LoadResult load_configuration(Configuration& config);

}  // namespace vf
