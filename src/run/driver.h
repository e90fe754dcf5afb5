// The run driver: the program's main flow, from loading the configuration to the end.
#pragma once

#include "console/session.h"

namespace vf {

// Exit status of a run: 0 normal end, 1 configuration error, or the number of
// the run-time error that ended it.
constexpr int kExitConfigError = 1;

struct RunSettings {
  bool dry_run = false;  // report what would be deleted, delete nothing
};

// One whole run in the current directory. Returns the exit status.
int run_vornafel(const ConsoleSetup& console, const RunSettings& settings = {});

}  // namespace vf
