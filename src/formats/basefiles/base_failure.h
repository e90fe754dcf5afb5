// What went wrong with a message base kept in several files, and the words
// for it after the base's name on standard error. The problems are the same
// for every such format; only the damage verdicts are a format's own, and
// their words come from its verdict_text, found beside its Verdict.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vf::basefiles {

// What went wrong with a base, for one line on standard error (and status 3).
enum class Problem : uint8_t {
  kNone,
  kOpen,                // a file of the base cannot be opened (error)
  kNotRegularFile,      // a path names something other than a regular file
  kRead,                // a read failed (error)
  kShrank,              // a file ended before its size while it was read
  kDamaged,             // damage (damage); of one message when of_message
  kOpenForWriting,      // a file cannot be opened for writing (error)
  kNotTheScannedFiles,  // the files opened for writing are not the ones scanned
  kReplaced,            // the base's paths no longer name the open files
  kCheckPaths,          // whether they still do cannot be told (error)
  kLock,                // the lock call itself failed (error)
  kLockTimeout,         // another program held the lock all the time allowed
  kWrite,               // a write failed (error; 0: it wrote nothing)
  kLeftWaiting,         // `others` + 1 messages waited all the time allowed for another writer
  kReadOnly,            // a file may not be written as a message may not be deleted
  kTwinFiles,           // more than one file for one extension (names)
  kNamedUnalike,        // the base name spelt two ways (names)
  kOneFile,             // two of the files are one file (names)
};

template <class Verdict>
struct Failure {
  Problem problem = Problem::kNone;
  int error = 0;  // errno, for the problems that have one
  Verdict damage = Verdict::kOk;
  bool of_message = false;  // of one message, numbered `number`
  uint64_t number = 0;
  uint64_t others = 0;  // further damaged (or left) messages of the same base
  std::vector<std::string> names{};  // the host names of the files concerned
  // For a symbolic link a root run did not follow: the words for it, which
  // stand for the failure in its line.
  std::string refused_link{};

  explicit operator bool() const { return problem != Problem::kNone; }
};

// The words for a problem; for damage, `damage` is its verdict's words.
std::string problem_words(Problem problem, int error, bool of_message, uint64_t number,
                          uint64_t others, const std::vector<std::string>& names,
                          std::string_view damage);

// The words for a failure, after the base's name: "message 17: message
// header without its signature", "cannot be read: Input/output error".
template <class Verdict>
std::string describe(const Failure<Verdict>& f) {
  return problem_words(f.problem, f.error, f.of_message, f.number, f.others, f.names,
                       f.problem == Problem::kDamaged ? verdict_text(f.damage) : std::string_view());
}

}  // namespace vf::basefiles
