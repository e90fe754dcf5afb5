#include "runtime/glyphs.h"

#include <array>
#include <clocale>
#include <cwchar>
#include <locale.h>

#include "codepage/charset.h"
#include "codepage/utf8.h"

namespace vf {
namespace {

// The pictures the PC screen shows for the control codes; NUL is a blank cell.
constexpr char32_t kControlPictures[0x20] = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022,  // 00
    0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A, 0x266B, 0x263C,  // 08
    0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8,  // 10
    0x2191, 0x2193, 0x2192, 0x2190, 0x221F, 0x2194, 0x25B2, 0x25BC,  // 18
};
constexpr char32_t kDeletePicture = 0x2302;

// The character the screen shows for a byte: the pictures above for the
// control codes and DEL, else code page 437's own character, which the
// charsets' table defines for every byte.
char32_t screen_character(uint8_t code) {
  if (code < 0x20) return kControlPictures[code];
  if (code == 0x7F) return kDeletePicture;
  return character_of(Charset::Cp437, code).value_or(code);
}

struct Encoded {
  char bytes[4];
  uint8_t length;
};

const std::array<Encoded, 256>& glyphs() {
  static const std::array<Encoded, 256> table = [] {
    std::array<Encoded, 256> made{};
    for (size_t code = 0; code < made.size(); ++code) {
      Encoded& e = made[code];
      e.length = static_cast<uint8_t>(put_utf8(screen_character(static_cast<uint8_t>(code)), e.bytes));
    }
    return made;
  }();
  return table;
}

}  // namespace

std::string_view glyph_utf8(uint8_t code) {
  const Encoded& e = glyphs()[code];
  return {e.bytes, e.length};
}

// The C library's character widths for UTF-8, whatever the run's locale;
// without that locale only the characters of the Latin, Greek and Cyrillic
// letters below U+0530 outside the combining marks are taken as one column.
bool one_column_wide(char32_t character) {
  static const locale_t utf8 = newlocale(LC_CTYPE_MASK, "C.UTF-8", locale_t{});
  if (utf8 == locale_t{})
    return character >= 0xA0 && character < 0x530 && !(character >= 0x300 && character < 0x370);
  const locale_t before = uselocale(utf8);
  const int width = wcwidth(static_cast<wchar_t>(character));
  uselocale(before);
  return width == 1;
}

}  // namespace vf
