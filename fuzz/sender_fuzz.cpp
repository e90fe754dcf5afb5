// The two readings of the sender field over arbitrary header bytes, and the
// name list lookup against a plain search of the same names.
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "codepage/charset.h"
#include "codepage/utf8.h"
#include "fuzz_input.h"
#include "purge/sender.h"

namespace {

using vffuzz::require;

// Written out for ASCII so that no locale can affect it; bytes above 127 come back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::vector<char32_t> characters(std::string_view utf8) {
  std::vector<char32_t> out;
  char32_t c;
  for (size_t at = 0; at < utf8.size() && vf::next_utf8(utf8, at, c);) out.push_back(c);
  return out;
}

// A sender in `charset` equals a UTF-8 name when each of its characters
// (a byte of a code page, a character of UTF-8) has the simple fold of the
// name's character in its place; an undefined byte or invalid UTF-8 equals none.
bool same_without_case(std::string_view sender, const std::vector<char32_t>& name, vf::Charset charset) {
  std::vector<char32_t> chars;
  if (charset == vf::Charset::Utf8) {
    if (!vf::valid_utf8(sender)) return false;
    chars = characters(sender);
  } else {
    for (char b : sender) {
      const std::optional<char32_t> c = vf::character_of(charset, static_cast<uint8_t>(b));
      if (!c) return false;
      chars.push_back(*c);
    }
  }
  if (chars.size() != name.size()) return false;
  for (size_t i = 0; i < chars.size(); ++i)
    if (vf::simple_fold(chars[i]) != vf::simple_fold(name[i])) return false;
  return true;
}

// Under every charset, the lookup agrees with a comparison character by character.
void check_charsets(std::string_view display, const std::vector<vf::Text>& names) {
  std::vector<vf::Text> utf8_names;
  for (const vf::Text& name : names)
    if (vf::valid_utf8(name)) utf8_names.push_back(name);
  const vf::SenderNames lookup(utf8_names, true);
  for (size_t c = 0; c < vf::kCharsets; ++c) {
    const auto charset = static_cast<vf::Charset>(c);
    const bool listed = std::any_of(utf8_names.begin(), utf8_names.end(), [&](const vf::Text& n) {
      return same_without_case(display, characters(n), charset);
    });
    require(lookup.lists_sender(display, charset) == listed,
            "under a charset the lookup agrees with a comparison character by character");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const std::string_view header = input.bytes(vf::kHeaderSize);
  const std::string_view field = header.substr(0, std::min(header.size(), vf::kSenderFieldSize));

  const std::string_view display = vf::display_sender(header);
  require(display.empty() || (display.data() >= field.data() &&
                              display.data() + display.size() <= field.data() + field.size()),
          "the display sender lies within the 36-byte field");
  require(display.find('\0') == std::string_view::npos, "the display sender ends before a NUL");
  require(display.empty() || (display.front() != ' ' && display.back() != ' ') ||
              field.find('\0') != std::string_view::npos,
          "without a NUL the display sender has no surrounding spaces");
  require(display.empty() || display.front() != ' ', "no leading spaces");

  const vf::Text match = vf::match_sender(header);
  require(match.size() == display.size(), "the match sender is as long as the display sender");
  for (size_t i = 0; i < match.size(); ++i)
    require(match[i] == upper(display[i]), "the match sender folds a to z and nothing else");

  // The rest of the input: names separated by NUL bytes.
  std::vector<vf::Text> names;
  for (std::string_view rest = input.rest(); !rest.empty();) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    names.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const vf::SenderNames lookup(names);
  const bool listed = std::find(names.begin(), names.end(), match) != names.end();
  require(lookup.contains(match) == listed, "the lookup agrees with a search of the list");
  require(lookup.lists_sender(display) == listed,
          "the display sender's lookup agrees with the match sender's");
  for (const vf::Text& name : names) require(lookup.contains(name), "every listed name is found");
  check_charsets(display, names);
  return 0;
}
