// A JAM base's own steps, beside the steps every run and base has
// (runtime/runerror.h).
#pragma once

#include "runtime/runerror.h"

namespace vf {

struct JamStep {
  // checking, under the lock, that the base's paths still name its files
  static constexpr Step CheckFiles{0, 0x0C38, "cannot check the files of {area}"};
  static constexpr Step Close{0, 0x0D1E, "cannot close {area}"};  // closing the base's files
};

inline constexpr Step kJamSteps[] = {JamStep::CheckFiles, JamStep::Close};

}  // namespace vf
