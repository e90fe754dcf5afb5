// The run driver: the program's main flow, from loading the configuration to the end.
#pragma once

#include "console/session.h"

namespace vf {

// Exit status of a run: the number of the run-time error that ended it, else
// 1 for a configuration error, else 3 when the run finished with problems
// (runtime/diagnostics.h), else 0.
constexpr int kExitConfigError = 1;

struct RunSettings {
  bool dry_run = false;  // report what would be deleted, delete nothing
};

// One whole run in the current directory. Returns the exit status.
int run_vornafel(const ConsoleSetup& console, const RunSettings& settings = {});

}  // namespace vf
