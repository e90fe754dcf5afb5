/*
 * Supplies the registry row through which a run handles a stored-message directory. The value gets
 * its closing backslash before opening, since the area appends *.MSG straight to it. For a
 * run-time error, the number, step and message path select the words.
 */
#include "formats/stored/stored_format.h"

#include <string_view>

#include "dosfile/dosname.h"
#include "formats/stored/stored_messages.h"
#include "formats/stored/stored_steps.h"

namespace vf {
namespace {

// A directory ends with a backslash.
void end_with_backslash(Text& value) {
  if (value.back() == '\\') return;
  text_storage_check();
  value += '\\';
}

// The area keeps a reference to current_path, not a copy. Names, mode and charset go unused here:
// the area scan does the matching.
std::unique_ptr<MessageArea> open_directory(const Text& current_path, const SenderNames&,
                                            ScanMode, std::optional<Charset>) {
  return std::make_unique<StoredMessageArea>(current_path);
}

// Whether the file's name reads as a number below zero.
bool names_a_negative_number(std::string_view path) {
  // With no separator, npos + 1 wraps to 0 and the whole path is taken as the name.
  const std::string_view name = path.substr(path.find_last_of("/\\") + 1);
  const size_t start = name.find_first_not_of(" \t\n");
  return start != std::string_view::npos && name[start] == '-';
}

std::string deletion_reason(uint16_t number, const Text& current_path) {
  if (number == kErrorFileNotFound) {
    if (dos::has_wildcards(current_path)) return "a path with * or ? in it is never deleted";
    return "it is no longer the file whose header was read";
  }
  if (number == kErrorPathFileAccess) return "it is read-only";
  return "";
}

std::string reason_of_its_own(uint16_t number, const Step& step, const Text& current_path,
                              std::string_view message) {
  switch (number) {
    case kErrorIllegalFunctionCall: return "a PATH: entry is empty";
    // Overflow happens in both directions, so the sign in the name picks the limit to quote:
    // -40000.MSG gets the lower, 40000.MSG the upper.
    case kErrorOverflow:
      return names_a_negative_number(message) ? "numbers below -32768 are not supported"
                                              : "message numbers above 32767 are not supported";
    case kErrorTypeMismatch:
      return "the % or & after the number in its name does not fit that number";
    default: break;
  }
  // File errors get these words only at the delete step; elsewhere the empty string means no
  // reason of its own.
  return step == StoredStep::DeleteMessage ? deletion_reason(number, current_path) : "";
}

}  // namespace

const Format kStoredFormat = {
    .id = "stored",
    .normalise = end_with_backslash,
    .open = open_directory,
    .noun = "area",
    .reason = reason_of_its_own,
    .check = check_stored_area,
    .steps = kStoredSteps,
};

}  // namespace vf
