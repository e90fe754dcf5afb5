// The layout of integer and number items: the characters an item prints.
#pragma once

#include <cstdint>
#include <string>

namespace vf {

// Sign position (space or "-"), the decimal digits, one trailing space.
std::string integer_item(int64_t value);

// Sign position, the value to 7 significant digits in plain or exponent
// notation, one trailing space. The value is a single-precision value widened
// to double, or a whole count held exactly.
std::string number_item(double value);

}  // namespace vf
