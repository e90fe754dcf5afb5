// A Squish base's own steps, beside the steps every run and base has
// (runtime/runerror.h).
#pragma once

#include "runtime/runerror.h"

namespace vf {

struct SquishStep {
  // finding and opening a Squish base's files for the scan
  static constexpr Step Open{0, 0x0D95, "cannot open {area}"};
  // reading a Squish base's header, index and frames
  static constexpr Step Read{1090, 0x0E0C, "cannot read {area}"};
  // opening them for writing, at the first deletion
  static constexpr Step OpenForWriting{0, 0x0E7A, "cannot open {area} for writing"};
  // taking and releasing the lock of a Squish base
  static constexpr Step Lock{0, 0x0EF1, "cannot lock {area}"};
  // checking, under the lock, that the base's paths still name its files
  static constexpr Step CheckFiles{0, 0x0F60, "cannot check the files of {area}"};
  // the writes of a hold's deletions
  static constexpr Step Write{0, 0x0FCF, "cannot write {area}"};
  // closing a Squish base's files
  static constexpr Step Close{0, 0x1046, "cannot close {area}"};
};

inline constexpr Step kSquishSteps[] = {
    SquishStep::Open,       SquishStep::Read,  SquishStep::OpenForWriting, SquishStep::Lock,
    SquishStep::CheckFiles, SquishStep::Write, SquishStep::Close,
};

}  // namespace vf
