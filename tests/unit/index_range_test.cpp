// The view tab's index range text: "1-3, 6" to zero-based indices and back.
#include "gui/tabs/index_range.hpp"

#include <gtest/gtest.h>

namespace vitrel::gui::tabs::view {
namespace {

TEST(IndexRange, Parse) {
  const struct {
    const char* text;
    std::optional<std::vector<int>> indices;
  } cases[] = {
      {"3-5,1", std::vector<int>{0, 2, 3, 4}},
      {" 1 ,2 - 3 ", std::vector<int>{0, 1, 2}},  // blanks anywhere
      {"2-1", std::vector<int>{}},                // a reversed range is empty
      {"", std::vector<int>{}},
      {"1-3,2,3-4", std::vector<int>{0, 1, 2, 3}},  // overlaps counted once
      {"0,2", std::vector<int>{1}},                 // zero names nothing
      {"1-", std::nullopt},
      {"1,", std::nullopt},
      {",1", std::nullopt},
      {"1,,2", std::nullopt},
      {"1-2-3", std::nullopt},
      {"1a", std::nullopt},
      {"99999999999", std::nullopt},  // beyond the largest number accepted
  };
  for (const auto& c : cases) EXPECT_EQ(parse_index_text(c.text), c.indices) << '"' << c.text << '"';
}

TEST(IndexRange, Format) {
  const struct {
    std::vector<int> indices;
    const char* text;
  } cases[] = {
      {{0, 1, 2, 5, 7, 8}, "1-3, 6, 8-9"},
      {{4, 0, 1, 2}, "1-3, 5"},
      {{3, 3}, "4"},
      {{}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(format_index_text(c.indices), c.text);
}

TEST(IndexRange, AllowedCharacters) {
  for (const char c : std::string("0123456789, -\t")) EXPECT_TRUE(is_index_text_char(c)) << c;
  for (const char c : std::string("a.;_+")) EXPECT_FALSE(is_index_text_char(c)) << c;
}

}  // namespace
}  // namespace vitrel::gui::tabs::view
