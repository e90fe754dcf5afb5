// vornafel: purges stored-message areas of the messages of unwanted senders.
#include <csignal>
#include <cstdio>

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
      std::fprintf(stderr, "vornafel: unknown argument '%s'; nothing was done\n",
                   options.refused.c_str());
      std::fputs(vf::usage_text(), stderr);
      return vf::kExitUsage;
    case vf::Action::Purge:
    case vf::Action::DryRun:
      break;
  }
  // A reader that went away must not end the run half-way: a failed write is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  vf::RunSettings settings;
  settings.dry_run = options.action == vf::Action::DryRun;
  return vf::run_vornafel(vf::ConsoleSetup{}, settings);
}
