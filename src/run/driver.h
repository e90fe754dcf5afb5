// The run driver: the program's main flow, from loading the configuration to the end.
#pragma once

#include <vector>

#include "config/config.h"
#include "console/session.h"

namespace vf {

// Exit status of a run: the number of the run-time error that ended it, else
// 1 for a configuration error, else 3 when the run finished with problems
// (runtime/diagnostics.h), else 0.
constexpr int kExitConfigError = 1;

struct RunSettings {
  bool dry_run = false;  // report what would be deleted, delete nothing
};

// Every area is made ready before the first is scanned: a directory ends with
// a backslash, a JAM base is named without the extension of its header file.
// An empty value has no last character to look at: error 5, with `failed_at`
// its entry.
void normalise_areas(std::vector<AreaEntry>& areas, const AreaEntry*& failed_at);

// One whole run in the current directory. Returns the exit status.
int run_vornafel(const ConsoleSetup& console, const RunSettings& settings = {});

}  // namespace vf
