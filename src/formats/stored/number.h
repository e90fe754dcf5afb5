// The message number: read from the base name of a message file.
//
// The base name is read as a numeric literal: decimal with an optional sign,
// one decimal point and an E or D exponent, or &H hexadecimal and &O (or &)
// octal, taken as a 16-bit two's-complement value. The value is rounded to a
// whole number, halves to even. A % or & right after the number must fit it.
#pragma once

#include <cstdint>
#include <string_view>

#include "runtime/runerror.h"

namespace vf {

struct NumberReading {
  int16_t number = 0;  // valid when error is 0; 0 when no digit was read
  uint16_t error = 0;  // 0, kErrorOverflow or kErrorTypeMismatch

  bool operator==(const NumberReading&) const = default;
};

// Pure: any input, however long, is safe. A name of plain digits, as
// nearly every message file has, is read at once; every other name takes
// the full reading.
NumberReading read_message_number(std::string_view base_name);

// The full reading alone, with every rule, for any name: what
// read_message_number gives, without the shortcut (which must agree with it).
NumberReading read_message_number_fully(std::string_view base_name);

// The same, raising the reading's run-time error at the current step.
int16_t message_number(std::string_view base_name);

}  // namespace vf
