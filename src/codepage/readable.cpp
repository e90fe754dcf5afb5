/*
 * Decodes bytes one character at a time and writes each either as UTF-8 or, when it is undecodable
 * or a control character, as the hex of its source bytes. Also builds the list of charset names
 * from the name table in charset.cpp.
 */
#include "codepage/readable.h"

#include <cstdio>

#include "codepage/utf8.h"

namespace vf {
namespace {

bool control(char32_t c) { return c < 0x20 || (c >= 0x7F && c < 0xA0); }

void append_hex(std::string& out, std::string_view bytes) {
  for (const char byte : bytes) {
    char hex[5];
    // Without the cast a negative char would widen to FFFFFFxx and be cut off by the 5-byte
    // buffer.
    std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(byte));
    out += hex;
  }
}

void append_character(std::string& out, char32_t c, std::string_view bytes) {
  if (control(c)) return append_hex(out, bytes);
  char utf8[4];
  out.append(utf8, put_utf8(c, utf8));
}

}  // namespace

std::string readable_in(std::string_view bytes, Charset charset) {
  std::string out;
  for (size_t at = 0; at < bytes.size();) {
    const size_t from = at;
    char32_t c;
    if (charset == Charset::Utf8) {
      if (!next_utf8(bytes, at, c)) {
        // A failed next_utf8 leaves `at` in place, so stepping one byte resumes decoding at the
        // next possible lead byte.
        append_hex(out, bytes.substr(at++, 1));
        continue;
      }
    } else {
      const std::optional<char32_t> decoded =
          character_of(charset, static_cast<uint8_t>(bytes[at++]));
      if (!decoded) {
        append_hex(out, bytes.substr(from, 1));
        continue;
      }
      c = *decoded;
    }
    // The source bytes go along so that a control character shows as it was stored: U+0085 in
    // UTF-8 becomes \xC2\x85.
    append_character(out, c, bytes.substr(from, at - from));
  }
  return out;
}

std::string charset_list() {
  std::string list;
  for (size_t i = 0; i < kCharsets; ++i) {
    const auto charset = static_cast<Charset>(i);
    if (i > 0) list += i + 1 == kCharsets ? " or " : ", ";
    list += charset_name(charset);
    for (const std::string_view alias : charset_aliases(charset))
      list += " (" + std::string(alias) + ")";
  }
  return list;
}

}  // namespace vf
