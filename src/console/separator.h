// What follows an item of a print list.
#pragma once

#include <cstdint>

namespace vf {

enum class Sep : uint8_t {
  Join,  // adds nothing
  Zone,  // moves to the next print zone of 14 columns
  End,   // ends the line
};

}  // namespace vf
