// Print lists: every line the program writes to standard output.
//
// A print list is a sequence of items (texts, integers, numbers, moves to a
// column), each followed by a separator; the last carries the end of list.
// The operations act on the run's one standard output, in console mode or in
// redirected mode as fixed by console_start (console/session.h).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "codepage/charset.h"
#include "console/separator.h"
#include "runtime/text.h"

namespace vf {

void print_text(std::string_view text, Sep sep);
// A text in a charset (none: as print_text): on the console its bytes
// 0x80-0xFF take the charset's glyphs, a UTF-8 character one cell;
// redirected, the bytes are written as they are.
void print_text_in(std::string_view text, Sep sep, std::optional<Charset> charset);
void print_integer(int64_t value, Sep sep);  // integer-item layout, any width
void print_number(double value, Sep sep);    // number-item layout, 7 significant digits
void print_tab(int n);                       // move to column n (always followed by a join)

// A text of length 1 holding the byte with this code; outside 0..255 raises
// kErrorIllegalFunctionCall.
Text character_text(int code);

// Hands everything rendered so far to standard output.
void flush_output();

}  // namespace vf
