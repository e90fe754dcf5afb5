// The stored-message directory's own steps, beside the steps every run and
// base has (runtime/runerror.h).
#pragma once

#include "runtime/runerror.h"

namespace vf {

struct StoredStep {
  static constexpr Step FindFirst{0, 0x0392, "{area}"};            // the first search of an area
  static constexpr Step FindNext{0, 0x03F0, "{area}"};             // every further search
  static constexpr Step FoundName{0, 0x0451, "{found}"};           // the found name, the full path
  static constexpr Step MessageNumber{0, 0x04C8, "{found}"};       // the number from the base name
  static constexpr Step OpenMessage{0, 0x0533, "cannot open {message}"};    // opening a message file
  static constexpr Step ReadHeader{1090, 0x05A9, "cannot read {message}"};  // its stored header
  static constexpr Step CloseMessage{0, 0x06B2, "cannot close {message}"};  // closing it
  static constexpr Step DeleteMessage{0, 0x0718, "cannot delete {message}"};  // the delete service
};

inline constexpr Step kStoredSteps[] = {
    StoredStep::FindFirst,  StoredStep::FindNext,   StoredStep::FoundName,
    StoredStep::MessageNumber, StoredStep::OpenMessage, StoredStep::ReadHeader,
    StoredStep::CloseMessage, StoredStep::DeleteMessage,
};

}  // namespace vf
