// Loading the configuration (configuration.h) from VORNAFEL.CFG, read once.
#pragma once

#include "config/configuration.h"

namespace vf {

struct LoadNotes;  // entries.h: where the entries stood, why a file was refused

// Opens "VORNAFEL.CFG" in the current directory and reads it to its end, or to
// the first entry that begins with no keyword (Rejected). A failure to
// open or read the file raises a run-time error. The file stays open until
// the end of the run.
LoadResult load_configuration(Configuration& config, LoadNotes* notes = nullptr);

}  // namespace vf
