/*
 * Puts a Failure of a Squish base into words for a diagnostic. describe picks the phrase by the
 * problem, and the helpers add what that problem carries: the host's error text, or a message
 * number and how many others share its fate.
 */
#include "purge/squish_files.h"

#include <cstring>

namespace vf::squish {
namespace {

std::string with_error(const char* what, int error) {
  std::string s = what;
  // Error 0 means no host reason is known, as a write that moved no bytes may report; the phrase
  // then stands alone.
  if (error != 0) s += std::string(": ") + std::strerror(error);
  return s;
}

// `what` must be a singular that takes a plain s: 1 gives " (and 1 more message)", 3 gives " (and
// 3 more messages)".
std::string more(uint64_t others, const char* what) {
  if (others == 0) return "";
  return " (and " + std::to_string(others) + " more " + what + (others > 1 ? "s)" : ")");
}

std::string damage_words(const Failure& f) {
  std::string s(verdict_text(f.damage));
  // Damage to the base as a whole has no message to name, so number and others are not read.
  if (!f.of_message) return s;
  return "message " + std::to_string(f.number) + ": " + s + more(f.others, "damaged message");
}

std::string left_words(const Failure& f) {
  return "message " + std::to_string(f.number) + more(f.others, "message") +
         " left: another program was writing next to it for 10 seconds";
}

}  // namespace

std::string describe(const Failure& f) {
  switch (f.problem) {
    case Problem::kNone: return "";
    case Problem::kOpen: return with_error("cannot be opened", f.error);
    case Problem::kNotRegularFile: return "not a regular file";
    case Problem::kRead: return with_error("cannot be read", f.error);
    case Problem::kShrank: return "a file grew shorter while it was read";
    case Problem::kDamaged: return damage_words(f);
    case Problem::kOpenForWriting: return with_error("cannot be opened for writing", f.error);
    case Problem::kNotTheScannedFiles:
      return "its files were replaced before the first deletion; nothing written";
    case Problem::kReplaced: return "its files were replaced (packed?); nothing more written";
    case Problem::kCheckPaths: return with_error("cannot check that its files are in place", f.error);
    case Problem::kLock: return with_error("cannot be locked", f.error);
    case Problem::kLockTimeout: return "locked by another program for 10 seconds; left as it is";
    case Problem::kWrite: return with_error("write failed; nothing more written", f.error);
    case Problem::kLeftWaiting: return left_words(f);
  }
  // Reached only by a value that no case above names.
  return "unknown failure";
}

}  // namespace vf::squish
