/*
 * Pins the exact text that append_shortest_f32 and append_shortest_f64 add to a string, one table
 * for each width. Both tables expect the same layout: by magnitude, decimal with at least one
 * fractional digit from 1e-5 up to but not including 1e16, an exponent for other nonzero finite
 * values, and null for NaN and infinities.
 */
#include "utils/float_format.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace lorevane::utils {
namespace {

TEST(ShortestFloat, SingleWidthReadsBackAsTheSameFloat) {
  struct Case {
    float value;
    const char* want;
  };
  // The quotients are rounded to float before formatting, so 66.66667 is enough to read back; the
  // digits of the value widened to double would be longer.
  const Case cases[] = {
      {2.0f / 3.0f * 100.0f, "66.66667"},
      {1.0f / 3.0f * 100.0f, "33.333336"},
      {100.0f, "100.0"},
      {0.0f, "0.0"},
      {-0.0f, "-0.0"},
      {-2.5f, "-2.5"},
      {123456.0f, "123456.0"},
      {1e-5f, "0.00001"},  // decimal from 1e-5 on
      {1.5e-5f, "0.000015"},
      {1e-6f, "1e-6"},
      {9.999999e15f, "9999999000000000.0"},  // decimal below 1e16
      {1e16f, "1e16"},
      {1.5e17f, "1.5e17"},
      {std::numeric_limits<float>::max(), "3.4028235e38"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
      {std::numeric_limits<float>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    std::string out;
    append_shortest_f32(out, c.value);
    EXPECT_EQ(out, c.want);
  }
}

TEST(ShortestFloat, DoubleWidthUsesTheDoublesOwnDigits) {
  struct Case {
    double value;
    const char* want;
  };
  const Case cases[] = {
      {0.1, "0.1"},
      {0.1 + 0.2, "0.30000000000000004"},
      {33.333333333333336, "33.333333333333336"},
      {1234567890123456.0, "1234567890123456.0"},
      {1e16, "1e16"},
      {1e-7, "1e-7"},
      {-4.25e-5, "-0.0000425"},
      {-std::numeric_limits<double>::infinity(), "null"},
  };
  for (const auto& c : cases) {
    // Starts non-empty, so a formatter that clears the string instead of appending fails.
    std::string out = "x";
    append_shortest_f64(out, c.value);
    EXPECT_EQ(out, std::string("x") + c.want);
  }
}

}  // namespace
}  // namespace lorevane::utils
