// An area looked at without purging it: where it is on the host and how many
// messages it holds. Nothing is opened for writing, locked or deleted; what
// keeps an area from being read is told on standard error as a run tells it.
// Each format looks at its own (purge/format.h).
#pragma once

#include <cstdint>
#include <string>

#include "runtime/text.h"

namespace vf {

struct AreaCheck {
  std::string host_path;  // absolute: the directory, or the base's .jhr; empty when not found
  bool readable = false;
  uint64_t messages = 0;  // when readable
  std::string why;        // when not: "cannot be read: <why>", or what a JAM base's line says
};

// The file as the host names it, opened for reading only to be named; ""
// when it cannot be opened.
std::string host_path_of_file(const Text& dos_path);

}  // namespace vf
