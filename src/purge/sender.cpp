#include "purge/sender.h"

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
  if (names_.size() <= kFewNames) few_.assign(names_.begin(), names_.end());
}

bool SenderNames::lists_sender(std::string_view display_sender) const {
  const size_t length = display_sender.size();
  if (length >= listed_length_.size() || listed_length_[length] == 0) return false;
  if (length > kFoldedOnStack) return contains_folded_long(display_sender);
  std::array<char, kFoldedOnStack> folded;
  for (size_t i = 0; i < length; ++i) folded[i] = ascii_upper(display_sender[i]);
  return contains(std::string_view(folded.data(), length));
}

// A sender as long as a listed name of more than kFoldedOnStack bytes.
bool SenderNames::contains_folded_long(std::string_view display_sender) const {
  std::string folded(display_sender);
  for (char& c : folded) c = ascii_upper(c);
  return contains(folded);
}

bool SenderNames::contains(std::string_view sender) const {
  if (names_.size() > kFewNames) return names_.find(sender) != names_.end();
  for (const Text& name : few_)
    if (name == sender) return true;
  return false;
}

}  // namespace vf
