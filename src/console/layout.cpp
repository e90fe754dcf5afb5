#include "console/layout.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace vf {
namespace {

constexpr int kSignificant = 7;

// A magnitude as 0.d1...dn times 10 to the power p, n at most 7.
struct Decimal {
  std::string digits;
  int power = 1;
};

// Enough digits to hold the exact decimal expansion of any double, so that
// the digit after the seventh is read, not rounded by the C library.
constexpr int kExactDigits = 770;

Decimal exact_expansion(double magnitude) {
  char buf[kExactDigits + 16];
  std::snprintf(buf, sizeof buf, "%.*e", kExactDigits, magnitude);
  // buf holds "d.ddd...e+XX"
  Decimal d;
  const char* p = buf;
  for (; *p != 'e'; ++p)
    if (*p != '.') d.digits += *p;
  d.power = std::atoi(p + 1) + 1;
  return d;
}

// Keeps 7 significant digits, rounding half up on the eighth, and drops
// trailing zeros.
Decimal round_to_significant(Decimal d) {
  const bool round_up = d.digits.size() > kSignificant && d.digits[kSignificant] >= '5';
  d.digits.resize(kSignificant);
  if (round_up) {
    size_t i = kSignificant;  // one past the digit to raise
    for (; i > 0 && d.digits[i - 1] == '9'; --i) d.digits[i - 1] = '0';
    if (i > 0) {
      ++d.digits[i - 1];
    } else {  // all nines: the carry gives 1 one place higher
      d.digits.assign(1, '1');
      ++d.power;
    }
  }
  while (d.digits.size() > 1 && d.digits.back() == '0') d.digits.pop_back();
  return d;
}

std::string plain_notation(const Decimal& d) {
  const int n = static_cast<int>(d.digits.size());
  const int p = d.power;
  if (p >= n) return d.digits + std::string(static_cast<size_t>(p - n), '0');
  std::string text;
  if (p >= 1) {
    text.assign(d.digits, 0, static_cast<size_t>(p));
    text += '.';
    text.append(d.digits, static_cast<size_t>(p));
  } else {
    text = '.';
    text.append(static_cast<size_t>(-p), '0');
    text += d.digits;
  }
  return text;
}

std::string exponent_notation(const Decimal& d) {
  std::string body(1, d.digits[0]);
  if (d.digits.size() > 1) {
    body += '.';
    body.append(d.digits, 1);
  }
  const int exponent = d.power - 1;
  char tail[16];
  std::snprintf(tail, sizeof tail, "E%c%02d", exponent < 0 ? '-' : '+', std::abs(exponent));
  return body + tail;
}

// A sign position, the body, one trailing space.
std::string signed_item(bool negative, const std::string& body) {
  std::string item(1, negative ? '-' : ' ');
  item += body;
  item += ' ';
  return item;
}

std::string number_body(double magnitude) {
  if (std::isnan(magnitude)) return "nan";  // never a count; named, not made up
  if (std::isinf(magnitude)) return "inf";
  if (magnitude == 0) return "0";
  const Decimal d = round_to_significant(exact_expansion(magnitude));
  const int n = static_cast<int>(d.digits.size());
  if (d.power <= kSignificant && d.power - n >= -kSignificant) return plain_notation(d);
  return exponent_notation(d);
}

}  // namespace

// Made in place: a deletion line prints one for every message it reports.
std::string integer_item(int64_t value) {
  const uint64_t magnitude =
      value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  char item[24];  // the sign position, 20 digits at most, the trailing space
  item[0] = value < 0 ? '-' : ' ';
  char* end = std::to_chars(item + 1, item + sizeof item - 1, magnitude).ptr;
  *end++ = ' ';
  return std::string(item, end);
}

std::string number_item(double value) {
  const bool negative = std::signbit(value) && value != 0;
  return signed_item(negative, number_body(std::fabs(value)));
}

}  // namespace vf
