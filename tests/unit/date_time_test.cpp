/*
 * Tests how a time is turned into text and read back from the several forms a user may type.
 * Parsing gives an empty result for bad input instead of throwing.
 */
#include "util/date_time.hpp"

#include <gtest/gtest.h>

using vitrel::util::DateTime;
using vitrel::util::parse_date_time;

TEST(DateTime, TextForms) {
  const DateTime t{2024, 1, 2, 3, 4, 5, 0};
  EXPECT_EQ(t.isoformat(' '), "2024-01-02 03:04:05");
  EXPECT_EQ(t.isoformat(), "2024-01-02T03:04:05");
  EXPECT_EQ((DateTime{2024, 1, 2, 3, 4, 5, 250}).isoformat(' '), "2024-01-02 03:04:05.000250");
  EXPECT_EQ(t.strftime("%d.%m.%Y %H:%M:%S"), "02.01.2024 03:04:05");
  EXPECT_EQ(t.strftime("%m/%d/%y, %H:%M"), "01/02/24, 03:04");
}

TEST(DateTime, ParsesTheFormsWeWriteAndUsersType) {
  // The digits after the point are a fraction, so .25 means 250000 microseconds. Slashes with a
  // two-digit year put the month first, dots put the day first.
  const std::pair<const char*, DateTime> cases[] = {
      {"2024-01-02 03:04:05", {2024, 1, 2, 3, 4, 5, 0}},
      {"2024-01-02T03:04:05.25", {2024, 1, 2, 3, 4, 5, 250000}},
      {"2024-01-02T03:04:05.000250", {2024, 1, 2, 3, 4, 5, 250}},
      {"2024-01-02", {2024, 1, 2, 0, 0, 0, 0}},
      {"2024/1/2 3:04", {2024, 1, 2, 3, 4, 0, 0}},
      {"01/02/24, 03:04", {2024, 1, 2, 3, 4, 0, 0}},
      {"02.01.2024 03:04:05", {2024, 1, 2, 3, 4, 5, 0}},
  };
  for (const auto& [text, expected] : cases) {
    auto parsed = parse_date_time(text);
    ASSERT_TRUE(parsed) << text;
    EXPECT_EQ(*parsed, expected) << text;
  }
  // 2023 is not a leap year, and the trailing x shows that the whole text must match.
  for (const char* bad : {"", "yesterday", "2024-13-01", "2023-02-29", "2024-01-02 25:00", "2024-01-02x"})
    EXPECT_FALSE(parse_date_time(bad)) << bad;
  EXPECT_TRUE(parse_date_time("2024-02-29"));
}
