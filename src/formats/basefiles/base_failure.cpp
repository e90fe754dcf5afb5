/*
 * Turns a Problem value and its particulars into one line of English. The switch in problem_words
 * picks the phrase, and the helpers add the system's error text, message counts or file names.
 * Each case reads just the arguments it needs, so the others may hold anything. The result is a
 * fragment with no final full stop, and kNone gives an empty string.
 */
#include "formats/basefiles/base_failure.h"

#include <cstring>

#include "runtime/diagnostics.h"
#include "runtime/text.h"

namespace vf::basefiles {
namespace {

// An error of 0 means no errno is known, so the phrase stands alone without a colon.
std::string with_error(const char* what, int error) {
  std::string s = what;
  if (error != 0) s += std::string(": ") + std::strerror(error);
  return s;
}

// The noun must form its plural with a plain s: 1 other gives " (and 1 more message)", 3 give "
// (and 3 more messages)".
std::string more(uint64_t others, const char* what) {
  if (others == 0) return "";
  return " (and " + std::to_string(others) + " more " + what + (others > 1 ? "s)" : ")");
}

// The number and count are used only for damage within a message: number 12 with 2 others gives
// "message 12: ... (and 2 more damaged messages)".
std::string damage_words(std::string_view damage, bool of_message, uint64_t number,
                         uint64_t others) {
  std::string s(damage);
  if (!of_message) return s;
  return "message " + std::to_string(number) + ": " + s + more(others, "damaged message");
}

std::string left_words(uint64_t number, uint64_t others) {
  return "message " + std::to_string(number) + more(others, "message") +
         " left: another program was writing next to it for 10 seconds";
}

std::string listed(const std::vector<std::string>& names, const char* between) {
  std::string s;
  for (const std::string& name : names) s += (s.empty() ? "" : between) + escaped(name);
  return s;
}

// Takes the last four characters, dot included, so "base.dat" gives ".DAT"; a shorter name is used
// whole, and an empty list gives an empty string.
std::string extension_of(const std::vector<std::string>& names) {
  const std::string& name = names.empty() ? std::string() : names.front();
  return upper_case(name.substr(name.size() < 4 ? 0 : name.size() - 4));
}

}  // namespace

std::string problem_words(Problem problem, int error, bool of_message, uint64_t number,
                          uint64_t others, const std::vector<std::string>& names,
                          std::string_view damage) {
  switch (problem) {
    case Problem::kNone: return "";
    case Problem::kOpen: return with_error("cannot be opened", error);
    case Problem::kNotRegularFile: return "not a regular file";
    case Problem::kRead: return with_error("cannot be read", error);
    case Problem::kShrank: return "a file grew shorter while it was read";
    case Problem::kDamaged: return damage_words(damage, of_message, number, others);
    case Problem::kOpenForWriting: return with_error("cannot be opened for writing", error);
    case Problem::kNotTheScannedFiles:
      return "its files were replaced before the first deletion; nothing written";
    case Problem::kReplaced: return "its files were replaced (packed?); nothing more written";
    case Problem::kCheckPaths: return with_error("cannot check that its files are in place", error);
    case Problem::kLock: return with_error("cannot be locked", error);
    case Problem::kLockTimeout: return "locked by another program for 10 seconds; left as it is";
    case Problem::kWrite: return with_error("write failed; nothing more written", error);
    case Problem::kLeftWaiting: return left_words(number, others);
    case Problem::kReadOnly: return "cannot be opened for writing: it is read-only";
    case Problem::kTwinFiles:
      return "more than one file for " + escaped(extension_of(names)) + " (" +
             listed(names, ", ") + "); the base is not read";
    case Problem::kNamedUnalike:
      return "its files are named in different letter case (" + listed(names, ", ") +
             "); the base is not read";
    case Problem::kOneFile: return listed(names, " and ") + " are one file; the base is not read";
  }
  // Reached only by a value that no case handles; without a default label, compilers can warn when
  // a new enumerator is missed.
  return "unknown failure";
}

}  // namespace vf::basefiles
