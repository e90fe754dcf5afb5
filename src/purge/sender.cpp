#include "purge/sender.h"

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

SenderNames::SenderNames(const std::vector<Text>& names) : names_(names.begin(), names.end()) {}

bool SenderNames::contains(std::string_view sender) const {
  return names_.find(sender) != names_.end();
}

}  // namespace vf
