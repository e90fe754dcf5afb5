// --check: VORNAFEL.CFG read as a run reads it, each entry listed with where
// its area is and how many messages it holds; nothing scanned for senders,
// nothing deleted, locked or opened for writing.
#pragma once

#include "console/session.h"

namespace vf {

// One check in the current directory, its lines plain on standard output
// (a terminal too): per entry "line N", the keyword, the value as read and,
// for an area, its host path and "messages M" or why it cannot be read, the
// fields separated by tabs. Returns the exit status: 0, 3 when an area
// cannot be read or the file has LF line ends, 1 when it is refused, or
// the number of a run-time error (its line on standard error, no report).
int check_vornafel(const ConsoleSetup& setup);

}  // namespace vf
