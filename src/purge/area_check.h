// An area looked at without purging it: where it is on the host and how many
// messages it holds. Nothing is opened for writing, locked or deleted; what
// keeps an area from being read is told on standard error as a run tells it.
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

// A stored-message directory (`current_path` ends in a backslash): the *.MSG
// names its search finds whose message number is 1 or more.
AreaCheck check_stored_area(const Text& current_path);

// A JAM base (its path without extension): the index records that are not
// empty and whose headers are not DELETED, LOCKED ones too. A damaged base
// cannot be read.
AreaCheck check_jam_base(const Text& base);

// A Squish base (its path without extension): the index records 1 to num_msg
// whose frames are messages. A damaged base cannot be read.
AreaCheck check_squish_base(const Text& base);

}  // namespace vf
