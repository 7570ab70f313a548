/*
 * Checks that repr_double writes a double as Python does, and that parse_double and parse_integer
 * take a whole token or return an empty optional.
 */
#include "util/number_text.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

using vitrel::util::parse_double;
using vitrel::util::parse_integer;
using vitrel::util::repr_double;

// The neighbouring powers of ten mark where the notation changes: 1e15 and 0.0001 are written out,
// 1e16 and 1e-05 use an exponent.
TEST(ReprDouble, MatchesPythonRepr) {
  // Expected texts are what CPython prints for repr(x).
  const std::pair<double, const char*> cases[] = {
      {17.0, "17.0"},          {-0.0, "-0.0"},       {0.0, "0.0"},
      {8.5, "8.5"},            {1e-05, "1e-05"},     {0.0001, "0.0001"},
      {1e16, "1e+16"},         {1e15, "1000000000000000.0"}, {0.1, "0.1"},
      {1.0 / 3.0, "0.3333333333333333"}, {123456.789, "123456.789"},
      {-2.5e-07, "-2.5e-07"},  {1.5e300, "1.5e+300"}, {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e+308"},
      {9999999999999998.0, "9999999999999998.0"}, {-1.77, "-1.77"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(repr_double(value), expected) << expected;
  EXPECT_EQ(repr_double(std::nan("")), "nan");
}

TEST(ReprDouble, ReadsBackToTheSameDouble) {
  const double values[] = {0.1 + 0.2, 1.0 / 7.0, 2.0 / 3.0 * 1e-9, 6.02214076e23, -4.9e-5};
  // Compared exactly, without a tolerance: the text must carry enough digits to restore the same
  // double.
  for (double v : values) EXPECT_EQ(*parse_double(repr_double(v)), v);
}

TEST(ParseNumbers, AcceptWholeTokensOnly) {
  EXPECT_EQ(parse_double(" 2.5 "), 2.5);
  EXPECT_EQ(parse_double("+1e3"), 1000.0);
  EXPECT_FALSE(parse_double("2.5x"));
  EXPECT_FALSE(parse_double(""));
  EXPECT_FALSE(parse_double("abc"));
  EXPECT_EQ(parse_integer(" 42\n"), 42);
  EXPECT_FALSE(parse_integer("4.2"));
  // The token is well formed but exceeds the 64-bit range, so it must give an empty result, not a
  // wrapped or clamped number.
  EXPECT_FALSE(parse_integer("99999999999999999999999"));
}
