#include "purge/sender.h"

#include <algorithm>
#include <string>

#include "codepage/utf8.h"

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

std::optional<Charset> message_charset(std::optional<Charset> area,
                                       std::string_view charset_kludge) {
  if (!area || charset_kludge.empty()) return area;
  const std::optional<Charset> named = charset_of_kludge(charset_kludge);
  return named ? named : area;
}

NameSet::NameSet(const std::vector<Text>& names) : names_(names.begin(), names.end()) {
  for (const Text& name : names) {
    if (name.size() >= listed_length_.size()) listed_length_.resize(name.size() + 1);
    listed_length_[name.size()] = 1;
  }
  if (names_.size() <= kFewNames) {
    few_.assign(names_.begin(), names_.end());
    names_.clear();
  }
}

bool NameSet::contains(std::string_view sender) const {
  if (!names_.empty()) return names_.find(sender) != names_.end();
  for (const Text& name : few_)
    if (name == sender) return true;
  return false;
}

namespace {

// The byte lengths a UTF-8 sender matching `utf8` (valid UTF-8) may have:
// character by character, those of every character that folds alike.
struct ByteLengths {
  size_t least;
  size_t most;
};

ByteLengths byte_lengths_matching(std::string_view utf8) {
  size_t least = 0, most = 0;
  char32_t c;
  for (size_t at = 0; next_utf8(utf8, at, c);) {
    const Utf8Lengths lengths = utf8_lengths_folding_to(simple_fold(c));
    least += lengths.least;
    most += lengths.most;
  }
  return {least, most};
}

// The names as `charset` holds them; those a code page cannot hold are left out.
std::vector<Text> held_in(const std::vector<Text>& names, Charset charset) {
  std::vector<Text> held;
  Text name;
  for (const Text& utf8 : names) {
    const bool holds =
        is_code_page(charset) ? held_in_page(utf8, charset, name) : fold_utf8(utf8, name);
    if (holds) held.push_back(name);
  }
  return held;
}

}  // namespace

SenderNames::SenderNames(const std::vector<Text>& names) : bytes_(names) {}

SenderNames::SenderNames(const std::vector<Text>& names, bool in_charsets)
    : bytes_(names), in_charsets_(in_charsets) {
  if (!in_charsets) return;
  utf8_names_ = names;
  for (const Text& name : names) {
    const auto [least, most] = byte_lengths_matching(name);
    if (most >= utf8_lengths_.size()) utf8_lengths_.resize(most + 1);
    for (size_t length = least; length <= most; ++length) utf8_lengths_[length] = 1;
  }
}

bool SenderNames::lists_sender(std::string_view display_sender) const {
  if (!bytes_.has_length(display_sender.size())) return false;
  return with_match_reading(display_sender, [this](std::string_view s) { return contains(s); });
}

// Each charset's set is made when an area first asks for it: most files
// name one or two charsets of the eight.
const NameSet& SenderNames::held_in_charset(Charset charset) const {
  std::unique_ptr<NameSet>& held = held_[static_cast<size_t>(charset)];
  if (!held) held = std::make_unique<NameSet>(held_in(utf8_names_, charset));
  return *held;
}

bool SenderNames::lists_in_charset(std::string_view display_sender, Charset charset) const {
  if (is_code_page(charset)) return lists_in_page(display_sender, charset);
  return lists_in_utf8(display_sender);
}

bool SenderNames::lists_in_page(std::string_view display_sender, Charset page) const {
  const NameSet& held = held_in_charset(page);
  if (!held.has_length(display_sender.size())) return false;
  const uint8_t* fold = fold_table(page);
  return with_bytes_folded(
      display_sender,
      [fold](char c) { return static_cast<char>(fold[static_cast<uint8_t>(c)]); },
      [&held](std::string_view s) { return held.contains(s); });
}

// A UTF-8 sender may fold to more bytes than it has (U+023A to U+2C65).
bool SenderNames::lists_in_utf8(std::string_view display_sender) const {
  const size_t length = display_sender.size();
  if (length >= utf8_lengths_.size() || utf8_lengths_[length] == 0) return false;
  const NameSet& held = held_in_charset(Charset::Utf8);
  if (display_sender.size() > kMatchOnStack) {
    Text folded;
    return fold_utf8(display_sender, folded) && held.contains(folded);
  }
  std::array<char, folded_utf8_capacity(kMatchOnStack)> folded;
  const size_t folded_length = fold_utf8(display_sender, folded.data());
  return folded_length != std::string_view::npos &&
         held.contains(std::string_view(folded.data(), folded_length));
}

}  // namespace vf
