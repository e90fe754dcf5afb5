// The command line. Without arguments the program does its one job; every
// argument it knows asks for something that deletes nothing or previews the
// job, and an argument it does not know stops it before it opens any file.
#pragma once

#include <string>

namespace vf {

enum class Action {
  Purge,    // no arguments: the run
  DryRun,   // -n, --dry-run: the run with every delete left out
  Help,     // -h, --help, /?
  Version,  // --version
  Refuse,   // anything else
};

struct Options {
  Action action = Action::Purge;
  std::string refused;  // the argument that was not understood
};

// Nothing was done: an argument was not understood, or a closed standard
// descriptor could not be opened on /dev/null.
constexpr int kExitNothingDone = 2;

Options parse_options(int argc, const char* const* argv);

const char* usage_text();
const char* version_text();

}  // namespace vf
