#include "purge/sender.h"

#include <cstring>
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

// Characters of valid UTF-8: the bytes that do not continue a character
// (10xxxxxx), counted eight at a time: it is asked of every sender.
size_t characters_in(std::string_view utf8) {
  constexpr uint64_t kHighBits = 0x8080808080808080;
  constexpr uint64_t kEveryByte = 0x0101010101010101;
  size_t continuing = 0;
  size_t at = 0;
  for (; at + 8 <= utf8.size(); at += 8) {
    uint64_t word;
    std::memcpy(&word, utf8.data() + at, sizeof word);
    const uint64_t ones = (word & ~(word << 1) & kHighBits) >> 7;  // 1 in each continuing byte
    continuing += static_cast<size_t>((ones * kEveryByte) >> 56);  // their sum, in the top byte
  }
  for (; at < utf8.size(); ++at) continuing += (static_cast<uint8_t>(utf8[at]) & 0xC0) == 0x80;
  return utf8.size() - continuing;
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
    const size_t length = characters_in(name);
    if (length >= utf8_lengths_.size()) utf8_lengths_.resize(length + 1);
    utf8_lengths_[length] = 1;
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
  const size_t length = characters_in(display_sender);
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
