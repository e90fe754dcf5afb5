// vornafel: purges stored-message areas of the messages of unwanted senders.
#include <csignal>

#include "run/driver.h"

int main() {
  // A reader that went away must not end the run half-way: a failed write is dropped.
  std::signal(SIGPIPE, SIG_IGN);
  return vf::run_vornafel(vf::ConsoleSetup{});
}
