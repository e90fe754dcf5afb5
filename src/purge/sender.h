// The stored message header and its sender field.
//
// Every message file begins with a 190-byte header; its first 36 bytes hold
// the sender's name, ended by a NUL when shorter (any bytes may follow the
// NUL) or padded with spaces. Only the sender field decides about a message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "runtime/text.h"

namespace vf {

constexpr size_t kHeaderSize = 190;
constexpr size_t kSenderFieldSize = 36;

// The sender as printed: the field without surrounding spaces, up to its
// first NUL. A view into `field`.
std::string_view display_sender(std::string_view field);

// The sender as compared: the display sender with a to z upper-cased.
Text match_sender(std::string_view field);

// The same two readings of a sender name of any length, not cut to the
// 36-byte field (a JAM base keeps the name whole in a subfield).
std::string_view display_sender_whole(std::string_view name);
Text match_sender_whole(std::string_view name);

// The name list as the purge consults it: whether a sender is listed, at a
// cost that does not grow with the number of names.
class SenderNames {
 public:
  explicit SenderNames(const std::vector<Text>& names);
  // Whether a match sender is listed.
  bool contains(std::string_view sender) const;
  // Whether the match sender of a display sender is listed: it is folded
  // into storage on the stack, so that judging a message makes no text. A
  // sender of a length that no listed name has is not listed, and is not
  // folded at all.
  bool lists_sender(std::string_view display_sender) const;

 private:
  static constexpr size_t kFoldedOnStack = 256;
  // Up to this many names are compared one by one, which costs less than
  // hashing the sender; a longer list is looked up in the set.
  static constexpr size_t kFewNames = 8;
  bool contains_folded_long(std::string_view display_sender) const;
  std::vector<Text> few_;  // the names, when there are at most kFewNames
  // Index: a length; 1 where a listed name has it (bytes rather than bits:
  // it is read for every message).
  std::vector<uint8_t> listed_length_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<Text, Hash, std::equal_to<>> names_;
};

}  // namespace vf
