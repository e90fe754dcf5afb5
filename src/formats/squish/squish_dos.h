// A Squish base's .sqd and .sqi through the DOS file layer, as a base kept
// in several files (basefiles/dos_base_files.h): of .SQD, .SQI and .SQL,
// .sqd and .sqi are read and written (.sql is never opened), and the lock is
// on byte 0 of .sqd, where the library's writers lock.
#pragma once

#include <array>
#include <string_view>

#include "formats/basefiles/dos_base_files.h"
#include "formats/squish/squish_files.h"
#include "formats/squish/squish_steps.h"

namespace vf::squish {

struct DosSquishLayout {
  using Files = SquishFiles;
  using Failure = squish::Failure;
  using Problem = squish::Problem;
  using BaseFile = squish::BaseFile;
  using Io = squish::Io;
  static constexpr BaseFile kFirst = BaseFile::kSqd;
  static constexpr std::array<std::string_view, 3> kExtensions = {".SQD", ".SQI", ".SQL"};
  static constexpr Step kOpen = SquishStep::Open;
  static constexpr Step kRead = SquishStep::Read;
  static constexpr Step kOpenForWriting = SquishStep::OpenForWriting;
  static constexpr Step kLock = SquishStep::Lock;
  static constexpr Step kWrite = SquishStep::Write;
  static constexpr Step kCheckFiles = SquishStep::CheckFiles;
  static constexpr Step kClose = SquishStep::Close;
};

using DosSquishFiles = basefiles::DosBaseFiles<DosSquishLayout>;

}  // namespace vf::squish

namespace vf::basefiles {
extern template class DosBaseFiles<squish::DosSquishLayout>;
}  // namespace vf::basefiles
