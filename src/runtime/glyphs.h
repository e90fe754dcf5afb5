// The characters of the PC text screen (code page 437), as UTF-8.
#pragma once

#include <cstdint>
#include <string_view>

namespace vf {

// The glyph the screen shows for a byte: 32 to 126 as ASCII, the others as
// their code page 437 pictures, NUL as a blank. Never a control character, so
// no byte of a text can act on the terminal it is shown on.
std::string_view glyph_utf8(uint8_t code);

}  // namespace vf
