// The two readings of the sender field over arbitrary header bytes, and the
// name list lookup against a plain search of the same names.
#include <algorithm>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "purge/sender.h"

namespace {

using vffuzz::require;

// Written out for ASCII so that no locale can affect it; bytes above 127 come back unchanged.
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  vffuzz::Input input(data, size);
  const std::string_view header = input.bytes(vf::kHeaderSize);
  // Input may end before the field does, so the field is cut to the bytes there are.
  const std::string_view field = header.substr(0, std::min(header.size(), vf::kSenderFieldSize));

  const std::string_view display = vf::display_sender(header);
  require(display.empty() || (display.data() >= field.data() &&
                              display.data() + display.size() <= field.data() + field.size()),
          "the display sender lies within the 36-byte field");
  require(display.find('\0') == std::string_view::npos, "the display sender ends before a NUL");
  // With a NUL in the field, trailing spaces are accepted. Leading ones are refused in either case
  // by the next check.
  require(display.empty() || (display.front() != ' ' && display.back() != ' ') ||
              field.find('\0') != std::string_view::npos,
          "without a NUL the display sender has no surrounding spaces");
  require(display.empty() || display.front() != ' ', "no leading spaces");

  const vf::Text match = vf::match_sender(header);
  // Equal lengths make indexing `display` by `match` positions valid in the loop below.
  require(match.size() == display.size(), "the match sender is as long as the display sender");
  for (size_t i = 0; i < match.size(); ++i)
    require(match[i] == upper(display[i]), "the match sender folds a to z and nothing else");

  // The rest of the input: names separated by NUL bytes.
  std::vector<vf::Text> names;
  // "A", NUL, NUL, "B" gives "A", an empty name and "B", while a NUL at the very end adds no
  // further name. Without a NUL, `find` returns npos and both `min` calls clamp to what is left,
  // which ends the loop.
  for (std::string_view rest = input.rest(); !rest.empty();) {
    const size_t end = std::min(rest.find('\0'), rest.size());
    names.emplace_back(rest.substr(0, end));
    rest.remove_prefix(std::min(end + 1, rest.size()));
  }
  const vf::SenderNames lookup(names);
  // Names are compared as they stand, without folding, so one holding a lower-case letter can't
  // equal the folded sender.
  const bool listed = std::find(names.begin(), names.end(), match) != names.end();
  require(lookup.contains(match) == listed, "the lookup agrees with a search of the list");
  require(lookup.lists_sender(display) == listed,
          "the display sender's lookup agrees with the match sender's");
  // Covers names the sender doesn't match, including empty, repeated and lower-case ones.
  for (const vf::Text& name : names) require(lookup.contains(name), "every listed name is found");
  return 0;
}
