// Charsets: the code pages FidoNet senders are written in, and UTF-8.
//
// Without case, two characters are equal when their simple case folds
// (Unicode's CaseFolding.txt, status C and S) are; a code page compares its
// bytes so through one 256-byte table, UTF-8 character by character.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "codepage/fold.h"  // simple_fold, which the folds of the pages use

namespace vf {

enum class Charset : uint8_t { Cp437, Cp850, Cp852, Cp866, Cp1251, Koi8R, Latin1, Utf8 };
constexpr size_t kCharsets = 8;

// The charset of a name of a CHARSET: line or a CHRS kludge, in any case:
// CP437, CP850, CP852, CP866 (+7_FIDO), CP1251, KOI8-R, LATIN-1
// (ISO-8859-1), UTF-8. None for any other name.
std::optional<Charset> charset_named(std::string_view name);

// The name a charset is written with in a configuration.
std::string_view charset_name(Charset charset);

// Its other names (+7_FIDO for CP866, ISO-8859-1 for LATIN-1), if any.
std::vector<std::string_view> charset_aliases(Charset charset);

// Whether a kludge's text is a CHRS kludge: it begins with "CHRS:", the
// keyword in any case.
bool is_charset_kludge(std::string_view kludge);

// The charset a CHRS kludge's text names ("CHRS: CP866 2", the keyword in
// any case, the level optional); none for another kludge, IBMPC or a name
// charset_named does not know.
std::optional<Charset> charset_of_kludge(std::string_view kludge);

constexpr bool is_code_page(Charset charset) { return charset != Charset::Utf8; }

// For a code page: the byte each byte compares equal to without case.
const uint8_t* fold_table(Charset page);

// For a code page: the character of a byte; none where the page leaves it undefined.
std::optional<char32_t> character_of(Charset page, uint8_t byte);

// The fewest and the most bytes that a character whose simple fold is
// `folded` takes in UTF-8 (Kelvin sign and k fold alike in 3 bytes and 1).
struct Utf8Lengths {
  uint8_t least;
  uint8_t most;
};
Utf8Lengths utf8_lengths_folding_to(char32_t folded);

// `utf8` as a code page holds it, every character as its class's byte of the
// fold table; false when the page has no character that folds alike for one
// of them. `utf8` must be valid UTF-8.
bool held_in_page(std::string_view utf8, Charset page, std::string& held);

}  // namespace vf
