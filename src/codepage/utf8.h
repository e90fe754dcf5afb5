// UTF-8: decoding with every check (no overlong form, no surrogate, nothing
// past U+10FFFF, nothing cut short), encoding, and folding.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vf {

// Decodes the character at `at`, moving `at` past it; false (and `at`
// unmoved) when the bytes there are not a valid character.
bool next_utf8(std::string_view bytes, size_t& at, char32_t& character);

bool valid_utf8(std::string_view bytes);

// Writes the UTF-8 of `character` (at most 4 bytes) to `out`; gives the count.
size_t put_utf8(char32_t character, char* out);

// The most bytes fold_utf8 writes for `bytes` of input.
constexpr size_t folded_utf8_capacity(size_t bytes) { return 4 * bytes; }

// Writes `bytes` with every character replaced by its simple case fold to
// `out` (folded_utf8_capacity(bytes.size()) of room) and gives the count of
// bytes written; npos when `bytes` is not valid UTF-8.
size_t fold_utf8(std::string_view bytes, char* out);

// The same into a string; false when `bytes` is not valid UTF-8.
bool fold_utf8(std::string_view bytes, std::string& folded);

}  // namespace vf
