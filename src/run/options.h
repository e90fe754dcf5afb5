// The command line. Without arguments the program does its one job; every
// option it knows previews the job, moves it to another directory, or asks
// for something that deletes nothing; an argument it does not know, or one
// that makes no sense with the others, stops it before it opens any file.
#pragma once

#include <optional>
#include <string>

namespace vf {

enum class Action {
  Purge,    // no option but -C: the run
  DryRun,   // -n, --dry-run: the run with every delete left out
  Check,    // -t, --check: VORNAFEL.CFG read and its areas counted, nothing purged
  Help,     // -h, --help, /?
  Version,  // --version
  Refuse,   // anything else
};

struct Options {
  Action action = Action::Purge;
  // -C DIR, --directory=DIR: the directory to change to before anything else.
  std::optional<std::string> directory;
  // --log FILE, --log=FILE: the file the run's events are appended to
  // (runtime/run_log.h), relative to DIR when -C is given.
  std::optional<std::string> log;
  // Why the arguments were refused, naming the one refused (without the
  // "vornafel: " in front).
  std::string refusal;
};

// Nothing was done: an argument was not understood, the log cannot be
// opened, or a closed standard descriptor could not be opened on /dev/null.
constexpr int kExitNothingDone = 2;

// Options are read as getopt_long reads them, in any order (-n -C DIR,
// -C DIR -n, -nCDIR, --directory=DIR). An option given twice, --help or
// --version with any other option, an unknown option and any word that is
// not an option (but "/?", which asks for help) are refused; so is --check
// with --dry-run.
Options parse_options(int argc, const char* const* argv);

const char* usage_text();
const char* version_text();

}  // namespace vf
