/*
 * Decodes, checks, encodes and case-folds UTF-8. next_utf8 is the strict decoder: it moves the
 * position only on success, and the validity check and the folding of longer characters rest on
 * it. fold_utf8 handles one- and two-byte characters itself and leaves the rest, along with
 * malformed input, to next_utf8.
 */
#include "codepage/utf8.h"

#include "codepage/fold.h"

namespace vf {
namespace {

constexpr char32_t kMaxCharacter = 0x10FFFF;

bool continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length a lead byte announces and the bits it carries; 0 for a byte
// that cannot begin a character.
size_t sequence_length(unsigned char lead, char32_t& bits) {
  if (lead < 0x80) return bits = lead, 1;
  // C0 and C1 could only begin overlong forms of ASCII, and leads above F4 only values past
  // U+10FFFF, so neither is accepted.
  if (lead >= 0xC2 && lead <= 0xDF) return bits = lead & 0x1F, 2;
  if (lead >= 0xE0 && lead <= 0xEF) return bits = lead & 0x0F, 3;
  if (lead >= 0xF0 && lead <= 0xF4) return bits = lead & 0x07, 4;
  return 0;
}

// The smallest character each length may encode: anything less is overlong.
constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};

}  // namespace

bool next_utf8(std::string_view bytes, size_t& at, char32_t& character) {
  if (at >= bytes.size()) return false;
  char32_t c = 0;
  const size_t length = sequence_length(static_cast<unsigned char>(bytes[at]), c);
  if (length == 0 || bytes.size() - at < length) return false;
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(bytes[at + i]);
    if (!continuation(b)) return false;
    c = (c << 6) | (b & 0x3F);
  }
  // The lead byte alone does not rule out every bad value: E0 9F BF decodes to 0x7FF, which is
  // below the 0x800 that three bytes must reach.
  if (c < kLeast[length] || c > kMaxCharacter || (c >= 0xD800 && c <= 0xDFFF)) return false;
  character = c;
  at += length;
  return true;
}

bool valid_utf8(std::string_view bytes) {
  char32_t c;
  for (size_t at = 0; at < bytes.size();)
    if (!next_utf8(bytes, at, c)) return false;
  return true;
}

// Does not check `c`; `out` needs room for up to 4 bytes, and no NUL is added.
size_t put_utf8(char32_t c, char* out) {
  if (c < 0x80) {
    out[0] = static_cast<char>(c);
    return 1;
  }
  if (c < 0x800) {
    out[0] = static_cast<char>(0xC0 | (c >> 6));
    out[1] = static_cast<char>(0x80 | (c & 0x3F));
    return 2;
  }
  if (c < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (c >> 12));
    out[1] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (c & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (c >> 18));
  out[1] = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (c & 0x3F));
  return 4;
}

// Returns the length written, or npos on invalid input, when `out` already holds the folds of what
// came before. The output can outgrow the input: U+023A takes 2 bytes and its fold U+2C65 takes 3,
// so `out` must be sized for that.
size_t fold_utf8(std::string_view bytes, char* out) {
  size_t written = 0;
  for (size_t at = 0; at < bytes.size();) {
    const auto b = static_cast<unsigned char>(bytes[at]);
    if (b < 0x80) {  // ASCII folds within ASCII
      out[written++] = static_cast<char>(b >= 'A' && b <= 'Z' ? b + ('a' - 'A') : b);
      ++at;
      continue;
    }
    // Such a lead with one continuation byte is always a valid character from 0x80 to 0x7FF. A
    // lead without one falls through to next_utf8, which rejects it.
    if (b >= 0xC2 && b <= 0xDF && at + 1 < bytes.size()) {  // two bytes: no further check
      const auto b1 = static_cast<unsigned char>(bytes[at + 1]);
      if (continuation(b1)) {
        const char32_t folded = simple_fold(static_cast<char32_t>((b & 0x1F) << 6 | (b1 & 0x3F)));
        at += 2;
        if (folded >= 0x80 && folded < 0x800) {  // two bytes again, as nearly every letter's fold
          out[written] = static_cast<char>(0xC0 | (folded >> 6));
          out[written + 1] = static_cast<char>(0x80 | (folded & 0x3F));
          written += 2;
        } else {
          // A fold may leave the two-byte range either way: U+017F becomes a one-byte s.
          written += put_utf8(folded, out + written);
        }
        continue;
      }
    }
    char32_t c;
    if (!next_utf8(bytes, at, c)) return std::string_view::npos;
    written += put_utf8(simple_fold(c), out + written);
  }
  return written;
}

bool fold_utf8(std::string_view bytes, std::string& folded) {
  // Sized for the worst case first, then cut to the length written. On false `folded` stays at
  // full capacity with partial contents.
  folded.resize(folded_utf8_capacity(bytes.size()));
  const size_t written = fold_utf8(bytes, folded.data());
  if (written == std::string_view::npos) return false;
  folded.resize(written);
  return true;
}

}  // namespace vf
