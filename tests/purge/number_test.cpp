// Message numbers read from base names.
#include <gtest/gtest.h>

#include <string>

#include "formats/stored/stored_steps.h"
#include "runtime/runerror.h"
#include "formats/stored/number.h"

namespace {

using vf::kErrorOverflow;
using vf::kErrorTypeMismatch;
using vf::NumberReading;

// One base name and the reading both readers must give for it.
struct Row {
  std::string base;
  NumberReading expected;
};

// A reading without error has error 0. The int16_t parameter holds expected numbers to
// -32768..32767, the range the rows below probe.
NumberReading number(int16_t n) { return {n, 0}; }
// Both failing readings carry number 0 beside their error code.
const NumberReading kOverflow{0, kErrorOverflow};
const NumberReading kMismatch{0, kErrorTypeMismatch};

// Each row by the reading and by the full reading alone (no shortcut).
void expect_rows(const std::vector<Row>& rows) {
  for (const Row& row : rows) {
    // The braced list needs both functions to have one signature, since auto deduces a single
    // pointer type from it.
    for (auto read : {vf::read_message_number, vf::read_message_number_fully}) {
      const NumberReading got = read(row.base);
      // EXPECT_EQ does not stop the test, so one wrong row still lets the later rows run. The
      // message names the row but not which of the two readers failed.
      EXPECT_EQ(got, row.expected) << "base name \"" << row.base << "\": got number "
                                   << got.number << ", error " << got.error;
    }
  }
}

// Reading stops at the first character that cannot continue the number, so 12AB gives 12 and ABC
// gives 0. Ties round to even: 25E-1 is 2.5 and gives 2, 35E-1 is 3.5 and gives 4.
TEST(MessageNumber, ExamplesOfTheNamingTable) {
  expect_rows({
      {"17", number(17)},     {"0042", number(42)},   {"12AB", number(12)},
      {"2DEC", number(2)},    {"ABC", number(0)},     {"0", number(0)},
      {"-5", number(-5)},     {"1E3", number(1000)},  {"25E-1", number(2)},
      {"35E-1", number(4)},   {"&H1F", number(31)},   {"&HFFFF", number(-1)},
      {"5%", number(5)},      {"32768", kOverflow},   {"%1", kMismatch},
  });
}

// Names of digits alone are read by a shortcut: at its edges too it gives
// what the full reading gives.
TEST(MessageNumber, PlainDigitsAtTheEdges) {
  // Leading zeros do not count towards the range: 00000032767 has eleven digits and still fits,
  // while the five digits of 32768 overflow.
  expect_rows({
      {"1", number(1)},             {"9", number(9)},
      {"32767", number(32767)},     {"32768", kOverflow},
      {"032767", number(32767)},    {"000000001", number(1)},
      {"99999", kOverflow},         {"123456789", kOverflow},
      {"0000000000", number(0)},    {"00000032767", number(32767)},
      {"1234567890", kOverflow},    {"00", number(0)},
  });
}

TEST(MessageNumber, BlanksBeforeAndInsideTheNumber) {
  expect_rows({
      {" \t\n17", number(17)},
      {"\r17", number(0)},  // a carriage return is not skipped before the number
      {"1 2", number(12)},
      {"1\r\n2", number(12)},
      {"- 1\t2", number(-12)},
      {"1 E 2", number(100)},
      {"& H1", number(0)},  // nor inside an ampersand number
      {"&H1 2", number(1)},
      {"", number(0)},
  });
}

// Without a sign the digits are a 16-bit pattern, so &H8000 gives -32768 and &H10000 overflows. A
// sign after the H makes it a signed value, with -8000 the lowest. A bare & reads octal: &17 is 8
// + 7 = 15.
TEST(MessageNumber, AmpersandNumbers) {
  expect_rows({
      {"&H7FFF", number(32767)},  {"&H8000", number(-32768)}, {"&h1f", number(31)},
      {"&O17", number(15)},       {"&17", number(15)},        {"&8", number(0)},
      {"&O8", number(0)},         {"&", number(0)},           {"&H", number(0)},
      {"&H1FG", number(31)},      {"&H+1F", number(31)},      {"&H-1", number(-1)},
      {"&H-8000", number(-32768)}, {"&H-8001", kOverflow},    {"&H10000", kOverflow},
      {"&O177777", number(-1)},   {"&O200000", kOverflow},
  });
}

// The range is checked after rounding: 32767.5 rounds to 32768 and overflows, but -32768.5 rounds
// to -32768 and fits.
TEST(MessageNumber, SignsPointAndHalfToEvenRounding) {
  expect_rows({
      {"+17", number(17)},         {"-0", number(0)},
      {"-32768", number(-32768)},  {"-32769", kOverflow},
      {"1.2.3", number(1)},        {".5", number(0)},
      {"1.5", number(2)},          {"2.5", number(2)},
      {"0.51", number(1)},         {"2.50001", number(3)},
      {"32767.4", number(32767)},  {"32767.5", kOverflow},
      {"-32768.5", number(-32768)}, {"-32767.5", number(-32768)},
      {".", number(0)},            {"-", number(0)},
      // exact, where a binary double would land on 2.5 and round down
      {"2.50000000000000000000000000000001", number(3)},
  });
}

// The range applies to the scaled value, not to the digits as written: 327670000E-4 is 32767. An
// exponent without digits counts as zero.
TEST(MessageNumber, Exponents) {
  expect_rows({
      {"1D2", number(100)},   {"1e2", number(100)},  {"1E", number(1)},
      {"1E+", number(1)},     {"1E-", number(1)},    {"5E-1", number(0)},
      {"15E-1", number(2)},   {"1E4", number(10000)}, {"1E5", kOverflow},
      {".0032767E7", number(32767)}, {"327670000E-4", number(32767)},
      {"E3", number(0)},      {"1E2E3", number(100)},
  });
}

// Digits and exponent must be combined before judging size. In the last row the 5 stands at
// decimal place 100001, and E100001 brings it back to 5.
TEST(MessageNumber, ValuesOfAnySizeOverflowSafely) {
  expect_rows({
      {"99999999999999999999999999", kOverflow},
      {"1E999999999999999999999", kOverflow},
      {"1E-999999999999999999999", number(0)},
      {"0E999999999999999999999", number(0)},
      {"&HFFFFFFFFFFFFFFFFFFFFFFFF", kOverflow},
      {"-&HFFFFFFFFFFFFFFFFFFFFFFFF", kMismatch},  // '-' then '&' is an ampersand suffix
      {std::string(100000, '9'), kOverflow},
      {"." + std::string(100000, '0') + "1E100000", number(0)},
      {"." + std::string(100000, '0') + "5E100001", number(5)},
  });
}

// A suffix is checked against its own type first, giving a mismatch, and only then must the value
// fit 16 bits. So 32768% is a mismatch, 40000& passes as 32-bit and overflows, and 2147483648& is
// a mismatch again.
TEST(MessageNumber, SuffixesMustFitTheNumber) {
  expect_rows({
      {"5!", number(5)},             {"5#", number(5)},           {"5.5!", number(6)},
      {"!", number(0)},              {"5 %", number(5)},          {"32767%", number(32767)},
      {"-32768%", number(-32768)},   {"32768%", kMismatch},       {"5.0%", kMismatch},
      {"5.%", kMismatch},            {"5E0%", kMismatch},         {"-%", kMismatch},
      {" %", kMismatch},             {"40000&", kOverflow},       {"2147483647&", kOverflow},
      {"-2147483648&", kOverflow},   {"2147483648&", kMismatch},  {"5.&", kMismatch},
      {"&%", kMismatch},             {"&&", kMismatch},           {"&H7FFF%", number(32767)},
      {"&HFFFF%", kMismatch},        {"&H7FFF&", number(32767)},  {"&HFFFF&", kOverflow},
      {"&HFFFF!", number(-1)},       {"&HFFFFFFFF&", kMismatch},  {"&H-1%", number(-1)},
  });
}

TEST(MessageNumber, RaisesItsErrorAtTheCurrentStep) {
  // Must come before the calls, because the raised error is expected to carry this step.
  vf::enter_step(vf::StoredStep::MessageNumber);
  EXPECT_EQ(vf::message_number("7"), 7);
  for (const Row& row : std::vector<Row>{{"32768", kOverflow}, {"%1", kMismatch}}) {
    try {
      vf::message_number(row.base);
      // Reached only when the call returns normally; without it a missing error would pass
      // unnoticed.
      ADD_FAILURE() << row.base << " raised nothing";
    } catch (const vf::RunError& e) {
      EXPECT_EQ(e.number, row.expected.error) << row.base;
      EXPECT_EQ(e.step, vf::StoredStep::MessageNumber) << row.base;
    }
  }
}

}  // namespace
