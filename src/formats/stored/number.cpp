#include "formats/stored/number.h"

#include <algorithm>

#include "runtime/runerror.h"
#include "runtime/text.h"

namespace vf {
namespace {

// Magnitudes are held at this bound: every value beyond it is out of every
// range the reading tests, and holding it keeps the arithmetic exact.
constexpr int64_t kHeld = int64_t{1} << 50;

constexpr int64_t kInt16Min = -32768, kInt16Max = 32767;
constexpr int64_t kInt32Min = -2147483648LL, kInt32Max = 2147483647LL;

int64_t held(int64_t v) { return std::clamp(v, -kHeld, kHeld); }

bool in_range(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

bool is_leading_blank(char c) { return c == ' ' || c == '\t' || c == '\n'; }
bool is_inner_blank(char c) { return is_leading_blank(c) || c == '\r'; }
bool is_decimal_digit(char c) { return c >= '0' && c <= '9'; }

// The value of c as a digit in base 8 or 16, or -1.
int digit_value(char c, int base) {
  int d = -1;
  if (is_decimal_digit(c))
    d = c - '0';
  else if (base == 16 && ascii_upper(c) >= 'A' && ascii_upper(c) <= 'F')
    d = ascii_upper(c) - 'A' + 10;
  return d < base ? d : -1;
}

enum class Suffix { Other, Percent, Ampersand };

Suffix suffix_at(std::string_view s, size_t i) {
  if (i >= s.size()) return Suffix::Other;
  if (s[i] == '%') return Suffix::Percent;
  if (s[i] == '&') return Suffix::Ampersand;
  return Suffix::Other;  // '!', '#' and whatever else ends the number
}

// % and & admit only a whole number (digits, no point, no exponent) in their range.
bool suffix_admits(Suffix suffix, bool whole, int64_t value) {
  switch (suffix) {
    case Suffix::Percent:
      return whole && in_range(value, kInt16Min, kInt16Max);
    case Suffix::Ampersand:
      return whole && in_range(value, kInt32Min, kInt32Max);
    case Suffix::Other:
      break;
  }
  return true;
}

NumberReading to_message_number(int64_t value) {
  if (!in_range(value, kInt16Min, kInt16Max)) return {0, kErrorOverflow};
  return {static_cast<int16_t>(value), 0};
}

// &H hexadecimal, &O octal, & followed by anything else octal from there on.
NumberReading read_radix_number(std::string_view s, size_t i) {
  int base = 8;
  if (i < s.size() && ascii_upper(s[i]) == 'H') {
    base = 16;
    ++i;
  } else if (i < s.size() && ascii_upper(s[i]) == 'O') {
    ++i;
  }
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';

  int64_t magnitude = 0;
  bool any_digit = false;
  for (int d; i < s.size() && (d = digit_value(s[i], base)) >= 0; ++i) {
    magnitude = std::min(magnitude * base + d, kHeld);
    any_digit = true;
  }
  int64_t value = negative ? -magnitude : magnitude;

  const Suffix suffix = suffix_at(s, i);
  if (!suffix_admits(suffix, any_digit, value)) return {0, kErrorTypeMismatch};
  if (suffix != Suffix::Ampersand && value > kInt16Max && value <= 65535) value -= 65536;
  return to_message_number(value);
}

// A decimal number as 0.d1 d2 d3 ... times 10 to the power `point`, keeping
// enough significant digits to round exactly anything that can fit.
struct Decimal {
  static constexpr int kKept = 24;
  bool negative = false;
  char digits[kKept] = {};
  int count = 0;              // significant digits kept, from the first nonzero one
  bool more_nonzero = false;  // a nonzero digit beyond those kept
  int64_t point = 0;
  bool any_digit = false;
  bool has_point = false;
  bool has_exponent = false;

  void add_digit(char c) {
    any_digit = true;
    if (count == 0 && c == '0') {
      if (has_point) point = held(point - 1);
      return;
    }
    if (count < kKept)
      digits[count++] = c;
    else if (c != '0')
      more_nonzero = true;
    if (!has_point) point = held(point + 1);
  }

  bool whole() const { return any_digit && !has_point && !has_exponent; }

  // The magnitude rounded to the nearest whole number, halves to even.
  int64_t rounded_magnitude() const {
    if (count == 0 || point < 0) return 0;
    if (point > 12) return kHeld;  // at least 10^12
    int64_t whole = 0;
    for (int k = 0; k < point; ++k) whole = whole * 10 + (k < count ? digits[k] - '0' : 0);
    const int first = point < count ? digits[point] - '0' : 0;
    bool rest = more_nonzero;
    for (int k = static_cast<int>(point) + 1; k < count; ++k) rest = rest || digits[k] != '0';
    if (first > 5 || (first == 5 && (rest || whole % 2 == 1))) ++whole;
    return whole;
  }
};

// Sign, digits with at most one point, then E or D, a sign and digits.
// Spaces, tabs, line feeds and carriage returns inside are ignored.
NumberReading read_decimal_number(std::string_view s, size_t i) {
  auto skip_blanks = [&] {
    while (i < s.size() && is_inner_blank(s[i])) ++i;
  };
  Decimal d;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    d.negative = s[i++] == '-';
    skip_blanks();
  }
  for (; i < s.size(); skip_blanks()) {
    if (is_decimal_digit(s[i]))
      d.add_digit(s[i]);
    else if (s[i] == '.' && !d.has_point)
      d.has_point = true;
    else
      break;
    ++i;
  }
  if (d.any_digit && i < s.size() && (ascii_upper(s[i]) == 'E' || ascii_upper(s[i]) == 'D')) {
    d.has_exponent = true;
    ++i;
    skip_blanks();
    bool exponent_negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) exponent_negative = s[i++] == '-';
    int64_t exponent = 0;
    for (skip_blanks(); i < s.size() && is_decimal_digit(s[i]); skip_blanks())
      exponent = std::min(exponent * 10 + (s[i++] - '0'), kHeld);
    d.point = held(d.point + (exponent_negative ? -exponent : exponent));
  }

  const int64_t magnitude = d.rounded_magnitude();
  const int64_t value = d.negative ? -magnitude : magnitude;
  if (!suffix_admits(suffix_at(s, i), d.whole(), value)) return {0, kErrorTypeMismatch};
  return to_message_number(value);
}

// A name of 1 to 9 decimal digits and nothing else whose value fits: that
// value, as the full reading gives it. False for anything else (a longer
// name, a sign, a blank, a suffix, a value beyond 32767).
bool read_plain_digits(std::string_view s, int16_t& number) {
  if (s.empty() || s.size() > 9) return false;  // 9 digits cannot overflow
  int32_t value = 0;
  for (char c : s) {
    const unsigned digit = static_cast<unsigned char>(c) - unsigned{'0'};  // wraps below '0'
    if (digit > 9) return false;
    value = value * 10 + static_cast<int32_t>(digit);
  }
  if (value > kInt16Max) return false;
  number = static_cast<int16_t>(value);
  return true;
}

}  // namespace

NumberReading read_message_number(std::string_view base_name) {
  if (int16_t number; read_plain_digits(base_name, number)) return {number, 0};
  return read_message_number_fully(base_name);
}

NumberReading read_message_number_fully(std::string_view base_name) {
  size_t i = 0;
  while (i < base_name.size() && is_leading_blank(base_name[i])) ++i;
  if (i < base_name.size() && base_name[i] == '&') return read_radix_number(base_name, i + 1);
  return read_decimal_number(base_name, i);
}

int16_t message_number(std::string_view base_name) {
  const NumberReading reading = read_message_number(base_name);
  if (reading.error != 0) raise_run_error(reading.error);
  return reading.number;
}

}  // namespace vf
