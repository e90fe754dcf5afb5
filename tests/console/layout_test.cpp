#include "console/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

using vf::integer_item;
using vf::number_item;

TEST(IntegerItem, SignPositionDigitsAndTrailingSpace) {
  const struct {
    int64_t value;
    const char* written;
  } cases[] = {
      {7, " 7 "},
      {123, " 123 "},
      {12345, " 12345 "},
      {0, " 0 "},
      {-5, "-5 "},
      {32767, " 32767 "},
      {-32768, "-32768 "},
      {100000, " 100000 "},  // any width: an area count past 16 bits
      {std::numeric_limits<int64_t>::min(), "-9223372036854775808 "},
  };
  for (const auto& c : cases) EXPECT_EQ(integer_item(c.value), c.written) << c.value;
}

// Single-precision values, as the run's counters hold them.
TEST(NumberItem, SingleValuesAsInTheLayoutTable) {
  const struct {
    float value;
    const char* written;
  } cases[] = {
      {0.0f, " 0 "},
      {1.0f, " 1 "},
      {25.0f, " 25 "},
      {1234567.0f, " 1234567 "},
      {1e7f, " 1E+07 "},
      {12345678.0f, " 1.234568E+07 "},
      {0.5f, " .5 "},
      {-1.5f, "-1.5 "},
      {0.1234567f, " .1234567 "},
      {1e-7f, " .0000001 "},
      {1.5e-7f, " 1.5E-07 "},
      {0.01234567f, " 1.234567E-02 "},
      {-0.0f, " 0 "},
      {0.1f, " .1 "},  // 0.100000001490116...: the eighth digit is 0
      {1e-8f, " 1E-08 "},
      {9999999.0f, " 9999999 "},
      {123.25f, " 123.25 "},
  };
  for (const auto& c : cases) EXPECT_EQ(number_item(c.value), c.written) << c.value;
}

// Whole counts beyond single precision are held exactly in a double.
TEST(NumberItem, ExactCountsAndRoundingOnTheEighthDigit) {
  const struct {
    double value;
    const char* written;
  } cases[] = {
      {12345675.0, " 1.234568E+07 "},  // eighth digit 5: up
      {12345674.0, " 1.234567E+07 "},  // eighth digit 4: down
      {99999995.0, " 1E+08 "},         // all nines carry one place higher
      {99999994.0, " 9.999999E+07 "},
      {9999999.5, " 1E+07 "},
      {1e-7, " .0000001 "},  // 9.99999999999999954748e-08 rounds up to 1E-07
      {1.2345675e-3, " 1.234567E-03 "},  // just below ...675 in binary: the eighth digit is 4
      {1e100, " 1E+100 "},
      {1.5e-300, " 1.5E-300 "},
      {18446744073709551615.0, " 1.844674E+19 "},
  };
  for (const auto& c : cases) EXPECT_EQ(number_item(c.value), c.written) << c.value;
}

}  // namespace
