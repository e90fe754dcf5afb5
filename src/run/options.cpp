#include "run/options.h"

#include <cstring>

namespace vf {
namespace {

Action action_of(const char* arg) {
  if (!std::strcmp(arg, "-h") || !std::strcmp(arg, "--help") || !std::strcmp(arg, "/?"))
    return Action::Help;
  if (!std::strcmp(arg, "--version")) return Action::Version;
  if (!std::strcmp(arg, "-n") || !std::strcmp(arg, "--dry-run")) return Action::DryRun;
  return Action::Refuse;
}

}  // namespace

// One argument at most: two options make no sense together, and guessing
// which one was meant could start a purge nobody asked for.
Options parse_options(int argc, const char* const* argv) {
  Options options;
  if (argc <= 1) return options;
  if (argc > 2) {
    options.action = Action::Refuse;
    options.refused = argv[2];
    return options;
  }
  options.action = action_of(argv[1]);
  if (options.action == Action::Refuse) options.refused = argv[1];
  return options;
}

const char* usage_text() {
  return "usage: vornafel [-n | --dry-run | -h | --help | --version]\n"
         "\n"
         "Deletes, from the message areas listed in VORNAFEL.CFG in the current\n"
         "directory, every stored message (*.MSG) whose sender is listed there,\n"
         "and prints what it deleted with a total per area and a grand total.\n"
         "\n"
         "  -n, --dry-run  print the same report, but delete nothing\n"
         "  -h, --help     show this text (also /?)\n"
         "  --version      show the version\n"
         "\n"
         "Exit status: 0 done; 1 VORNAFEL.CFG refused; 2 nothing done (bad arguments);\n"
         "3 finished with problems, told on standard error; 5 to 76 the run-time\n"
         "error that ended the run.\n";
}

const char* version_text() { return "vornafel " VORNAFEL_VERSION "\n"; }

}  // namespace vf
