// vornafel: purges stored-message areas of the messages of unwanted senders.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "run/check.h"
#include "run/driver.h"
#include "run/options.h"
#include "run/standard_fds.h"
#include "runtime/diagnostics.h"
#include "runtime/run_log.h"

int main(int argc, char** argv) {
  const vf::StandardDescriptors standard = vf::open_standard_descriptors();
  if (standard.failed_fd >= 0) {
    std::fprintf(stderr, "vornafel: /dev/null: %s (for the closed %s); nothing was done\n",
                 std::strerror(standard.error), vf::standard_name(standard.failed_fd));
    return vf::kExitNothingDone;
  }
  const vf::Options options = vf::parse_options(argc, argv);
  switch (options.action) {
    case vf::Action::Help:
      std::fputs(vf::usage_text(), stdout);
      return 0;
    case vf::Action::Version:
      std::fputs(vf::version_text(), stdout);
      return 0;
    case vf::Action::Refuse:
      std::fprintf(stderr, "vornafel: %s\nTry 'vornafel --help'.\n",
                   vf::escaped(options.refusal).c_str());
      return vf::kExitNothingDone;
    case vf::Action::Purge:
    case vf::Action::DryRun:
    case vf::Action::Check:
      break;
  }
  // -C first of all, as make, tar and git do: the configuration and relative
  // area paths are then taken from there.
  if (options.directory && chdir(options.directory->c_str()) != 0) {
    const int error = errno;
    std::fprintf(stderr, "vornafel: cannot change to directory '%s': %s\n",
                 vf::escaped(*options.directory).c_str(), std::strerror(error));
    return vf::kExitNothingDone;
  }
  // The log next, before VORNAFEL.CFG: a run that cannot be logged is not made.
  if (options.log) {
    const std::string refused = vf::log_open(*options.log);
    if (!refused.empty()) {
      std::fprintf(stderr, "vornafel: cannot open log '%s': %s\n",
                   vf::escaped(*options.log).c_str(), refused.c_str());
      return vf::kExitNothingDone;
    }
  }
  // A reader that went away must not end the run half-way: a failed write is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  vf::ConsoleSetup console;
  if (options.action == vf::Action::Check) return vf::check_vornafel(console);
  if (standard.output_was_closed) console.out_error = EBADF;
  vf::RunSettings settings;
  settings.dry_run = options.action == vf::Action::DryRun;
  return vf::run_vornafel(console, settings);
}
