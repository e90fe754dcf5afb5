#include "purge/sender.h"

#include <algorithm>
#include <array>
#include <string>

namespace vf {

std::string_view display_sender(std::string_view field) {
  return display_sender_whole(field.substr(0, kSenderFieldSize));
}

Text match_sender(std::string_view field) { return upper_case(display_sender(field)); }

// Spaces go from the end, then from the start; the name ends before its first
// NUL, since what follows a NUL is left over from earlier use of the field.
std::string_view display_sender_whole(std::string_view field) {
  const size_t last = field.find_last_not_of(' ');
  if (last == std::string_view::npos) return {};
  field = field.substr(0, last + 1);
  field.remove_prefix(field.find_first_not_of(' '));
  return field.substr(0, field.find('\0'));
}

Text match_sender_whole(std::string_view name) { return upper_case(display_sender_whole(name)); }

SenderNames::SenderNames(const std::vector<Text>& names) : names_(names.begin(), names.end()) {
  for (const Text& name : names) longest_ = std::max(longest_, name.size());
}

bool SenderNames::lists_sender(std::string_view display_sender) const {
  if (display_sender.size() > longest_) return false;
  if (display_sender.size() > kFoldedOnStack) {
    std::string folded(display_sender);  // as long as a listed name of that length
    for (char& c : folded) c = ascii_upper(c);
    return contains(folded);
  }
  std::array<char, kFoldedOnStack> folded;
  for (size_t i = 0; i < display_sender.size(); ++i) folded[i] = ascii_upper(display_sender[i]);
  return contains(std::string_view(folded.data(), display_sender.size()));
}

bool SenderNames::contains(std::string_view sender) const {
  return names_.find(sender) != names_.end();
}

}  // namespace vf
