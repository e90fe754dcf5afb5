// vornafel: purges stored-message areas of the messages of unwanted senders.
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "run/driver.h"
#include "run/options.h"

int main(int argc, char** argv) {
  const vf::Options options = vf::parse_options(argc, argv);
  switch (options.action) {
    case vf::Action::Help:
      std::fputs(vf::usage_text(), stdout);
      return 0;
    case vf::Action::Version:
      std::fputs(vf::version_text(), stdout);
      return 0;
    case vf::Action::Refuse:
      std::fprintf(stderr, "vornafel: %s\nTry 'vornafel --help'.\n", options.refusal.c_str());
      return vf::kExitUsage;
    case vf::Action::Purge:
    case vf::Action::DryRun:
      break;
  }
  // -C first of all, as make, tar and git do: the configuration and relative
  // area paths are then taken from there.
  if (options.directory && chdir(options.directory->c_str()) != 0) {
    std::fprintf(stderr, "vornafel: cannot change to directory '%s': %s\n",
                 options.directory->c_str(), std::strerror(errno));
    return vf::kExitUsage;
  }
  // A reader that went away must not end the run half-way: a failed write is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  vf::RunSettings settings;
  settings.dry_run = options.action == vf::Action::DryRun;
  return vf::run_vornafel(vf::ConsoleSetup{}, settings);
}
