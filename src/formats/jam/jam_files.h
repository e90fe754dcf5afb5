// What the JAM purge needs of a base's files, and of time: the seam between
// the purge and the system (jam_dos.h realises it through the file layer; tests
// put a base in memory behind it, with faults where they want them).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "formats/basefiles/base_failure.h"
#include "formats/jam/jam_base.h"

namespace vf::jam {

// What went wrong with a base, for one line on standard error (and status 3).
using Problem = basefiles::Problem;
using Failure = basefiles::Failure<Verdict>;

// The words for a failure, after the base's name.
inline std::string describe(const Failure& failure) { return basefiles::describe(failure); }

// The result of one positioned read or write.
struct Io {
  size_t bytes = 0;
  int error = 0;  // errno; 0 when the call succeeded
};

// What the engine needs of a base's .jhr and .jdx.
class JamFiles {
 public:
  virtual ~JamFiles() = default;

  // The file's size now.
  virtual Io size(BaseFile file, uint64_t& bytes) = 0;
  // Up to `count` bytes at `offset`; fewer at the end of the file, or when
  // the system gives fewer.
  virtual Io read_at(BaseFile file, uint64_t offset, char* to, size_t count) = 0;
  // Writes up to `count` bytes at `offset` (only after open_for_writing).
  virtual Io write_at(BaseFile file, uint64_t offset, const char* from, size_t count) = 0;

  // Opens both files for writing; they must be the files scanned.
  virtual Failure open_for_writing() = 0;
  // Whether the files scanned may be written, told without opening them so
  // (kReadOnly if not): a dry run meets the verdict a real run would.
  virtual Failure writable() { return {}; }

  enum class Lock : uint8_t { kHeld, kBusy, kFailed };
  // Tries the write lock on byte 0 of .jhr once, without waiting; with
  // kFailed, `error` says why.
  virtual Lock try_lock(int& error) = 0;
  virtual void unlock() = 0;

  // Whether the base's paths still name the open files (kReplaced if not).
  virtual Failure check_paths() = 0;
};

// Time, for the lock's patience and the length of holds; a test's clock
// moves only when told.
class Clock {
 public:
  using Duration = std::chrono::nanoseconds;
  using Time = std::chrono::steady_clock::time_point;
  virtual ~Clock() = default;
  virtual Time now() = 0;
  virtual void sleep_for(Duration span) = 0;
};

// steady_clock and a real sleep.
Clock& system_clock();

}  // namespace vf::jam
