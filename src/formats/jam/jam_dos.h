// A JAM base's .jhr and .jdx through the DOS file layer, as a base kept in
// several files (basefiles/dos_base_files.h): of .JHR, .JDX, .JDT and .JLR,
// .jhr and .jdx are read and written, and the lock is on byte 0 of .jhr,
// where tossers and every other JAM writer lock.
#pragma once

#include <array>
#include <string_view>

#include "runtime/runerror.h"
#include "formats/basefiles/dos_base_files.h"
#include "formats/jam/jam_files.h"
#include "formats/jam/jam_steps.h"

namespace vf::jam {

struct DosJamLayout {
  using Files = JamFiles;
  using Failure = jam::Failure;
  using Problem = jam::Problem;
  using BaseFile = jam::BaseFile;
  using Io = jam::Io;
  static constexpr BaseFile kFirst = BaseFile::kJhr;
  static constexpr std::array<std::string_view, 4> kExtensions = {".JHR", ".JDX", ".JDT", ".JLR"};
  static constexpr Step kOpen = Step::Open;
  static constexpr Step kRead = Step::Read;
  static constexpr Step kOpenForWriting = Step::OpenForWriting;
  static constexpr Step kLock = Step::Lock;
  static constexpr Step kWrite = Step::Write;
  static constexpr Step kCheckFiles = JamStep::CheckFiles;
  static constexpr Step kClose = JamStep::Close;
};

using DosJamFiles = basefiles::DosBaseFiles<DosJamLayout>;

}  // namespace vf::jam

namespace vf::basefiles {
extern template class DosBaseFiles<jam::DosJamLayout>;
}  // namespace vf::basefiles
