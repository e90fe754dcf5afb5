// The stored message header and its sender field.
//
// Every message file begins with a 190-byte header; its first 36 bytes hold
// the sender's name, ended by a NUL when shorter (any bytes may follow the
// NUL) or padded with spaces. Only the sender field decides about a message.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "codepage/charset.h"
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

// Calls `use` with `display_sender` with every byte through `fold`, and
// gives its answer: folded into storage on the stack where it fits, so that
// asking about a message makes no text, else into a text of its own.
constexpr size_t kMatchOnStack = 256;
template <typename Fold, typename Use>
[[gnu::always_inline]] inline bool with_bytes_folded(std::string_view display_sender, Fold&& fold,
                                                     Use&& use) {
  if (display_sender.size() > kMatchOnStack) {
    Text folded(display_sender);
    for (char& c : folded) c = fold(c);
    return use(std::string_view(folded));
  }
  std::array<char, kMatchOnStack> folded;
  for (size_t i = 0; i < display_sender.size(); ++i) folded[i] = fold(display_sender[i]);
  return use(std::string_view(folded.data(), display_sender.size()));
}

// The same with the match reading of a display sender (a to z upper-cased).
template <typename Use>
bool with_match_reading(std::string_view display_sender, Use&& use) {
  return with_bytes_folded(display_sender, [](char c) { return ascii_upper(c); }, use);
}

// The charset a message is read in: under an area's charset, the one its
// CHRS kludge names, when this program knows it, else the area's; without
// one, none (no kludge is read).
std::optional<Charset> message_charset(std::optional<Charset> area,
                                       std::string_view charset_kludge);

// message_charset for the messages of one area, which mostly carry the same
// kludge: the last kludge read is kept with its charset.
class MessageCharsets {
 public:
  explicit MessageCharsets(std::optional<Charset> area) : area_(area), last_(area) {}
  // Whether a message's kludge is read at all: only under a charset.
  bool reads_kludges() const { return area_.has_value(); }
  std::optional<Charset> of(std::string_view charset_kludge) {
    if (!area_ || charset_kludge.empty()) return area_;
    if (!same_bytes(charset_kludge, last_kludge_)) {
      last_kludge_.assign(charset_kludge);
      last_ = message_charset(area_, charset_kludge);
    }
    return last_;
  }

 private:
  // Sizes first: a kludge of another length is another kludge.
  static bool same_bytes(std::string_view a, std::string_view b) {
    return a.size() == b.size() && (a.empty() || std::memcmp(a.data(), b.data(), a.size()) == 0);
  }

  std::optional<Charset> area_;
  Text last_kludge_;
  std::optional<Charset> last_;
};

// Match readings, looked up at a cost that does not grow with their number.
class NameSet {
 public:
  NameSet() = default;
  explicit NameSet(const std::vector<Text>& names);
  bool contains(std::string_view match) const;
  // Whether a listed name has this length: a sender of another length need
  // not be folded at all.
  bool has_length(size_t length) const {
    return length < listed_length_.size() && listed_length_[length] != 0;
  }

 private:
  // Up to this many names are kept in few_ and compared one by one, which
  // costs less than hashing the sender; a longer list is kept in names_.
  static constexpr size_t kFewNames = 8;
  std::vector<Text> few_;
  // Index: a length; 1 where a listed name has it (bytes rather than bits:
  // it is read for every message).
  std::vector<uint8_t> listed_length_;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  std::unordered_set<Text, Hash, std::equal_to<>> names_;
};

// The name list as the purge consults it: whether a sender is listed.
//
// An area without a charset compares bytes, a to z without case. An area
// with one (or a message whose CHRS kludge names one) compares characters
// without case: in a code page byte by byte after its fold table, with each
// name held in that page (a name the page cannot hold matches none of its
// senders); in UTF-8 by simple case folds, a sender that is not valid UTF-8
// matching no name.
class SenderNames {
 public:
  // The names as the bytes rule compares them.
  explicit SenderNames(const std::vector<Text>& names);
  // With `in_charsets`, the names are valid UTF-8 and are held in every
  // charset too.
  SenderNames(const std::vector<Text>& names, bool in_charsets);
  // Whether a match sender is listed (the bytes rule).
  bool contains(std::string_view sender) const { return bytes_.contains(sender); }
  // Whether the match sender of a display sender is listed (read by
  // with_match_reading). A sender of a length that no listed name has is not
  // listed, and is not folded at all.
  bool lists_sender(std::string_view display_sender) const;
  // The same under a charset; none is the bytes rule.
  bool lists_sender(std::string_view display_sender, std::optional<Charset> charset) const {
    if (!charset || !in_charsets_) return lists_sender(display_sender);
    return lists_in_charset(display_sender, *charset);
  }

 private:
  bool lists_in_charset(std::string_view display_sender, Charset charset) const;
  const NameSet& held_in_charset(Charset charset) const;
  bool lists_in_page(std::string_view display_sender, Charset page) const;
  bool lists_in_utf8(std::string_view display_sender) const;

  NameSet bytes_;
  bool in_charsets_ = false;
  std::vector<Text> utf8_names_;  // with charsets: the names, for the sets below
  mutable std::array<std::unique_ptr<NameSet>, kCharsets> held_;  // by Charset, made when asked
  // Index: a length in bytes; 1 where a UTF-8 sender of that length may
  // match a name, so that a sender of another length is not folded at all.
  std::vector<uint8_t> utf8_lengths_;
};

}  // namespace vf
