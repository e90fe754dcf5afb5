#include "purge/sender.h"

#include <string>

namespace vf {

std::string_view display_sender(std::string_view field) {
  return display_sender_whole(field.substr(0, kSenderFieldSize));
}

Text match_sender(std::string_view field) { return upper_case(display_sender(field)); }

// Spaces go from the end, then from the start; the name ends before its first
// NUL, since what follows a NUL is left over from earlier use of the field.
std::string_view display_sender_whole(std::string_view field) {
  size_t end = field.size();
  while (end > 0 && field[end - 1] == ' ') --end;
  size_t start = 0;
  while (start < end && field[start] == ' ') ++start;
  const std::string_view name = field.substr(start, end - start);
  return name.substr(0, name.find('\0'));
}

Text match_sender_whole(std::string_view name) { return upper_case(display_sender_whole(name)); }

SenderNames::SenderNames(const std::vector<Text>& names) : names_(names.begin(), names.end()) {
  for (const Text& name : names) {
    if (name.size() >= listed_length_.size()) listed_length_.resize(name.size() + 1);
    listed_length_[name.size()] = 1;
  }
  if (names_.size() <= kFewNames) {
    few_.assign(names_.begin(), names_.end());
    names_.clear();
  }
}

bool SenderNames::lists_sender(std::string_view display_sender) const {
  const size_t length = display_sender.size();
  if (length >= listed_length_.size() || listed_length_[length] == 0) return false;
  return with_match_reading(display_sender, [this](std::string_view s) { return contains(s); });
}

bool SenderNames::contains(std::string_view sender) const {
  if (!names_.empty()) return names_.find(sender) != names_.end();
  for (const Text& name : few_)
    if (name == sender) return true;
  return false;
}

}  // namespace vf
