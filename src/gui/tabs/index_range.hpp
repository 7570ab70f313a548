#pragma once
// The index range text of the view tab's selectors: one-based numbers and
// ranges joined by commas ("1-3, 6"), read into zero-based indices and back.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrel::gui::tabs::view {

// Largest number accepted in a text; larger ones (and ranges reaching beyond)
// make the text invalid instead of allocating without bound.
inline constexpr long long MAX_INDEX_NUMBER = 10'000'000;

// True for the characters a user may type: digits, commas, white space, "-".
bool is_index_text_char(char c);

// Blanks are removed first. Absent when the text does not match
// "(n|a-b)(,(n|a-b))*" (the empty text matches); otherwise the distinct
// zero-based indices in ascending order: n gives n - 1, a-b gives a - 1 ... b - 1
// (nothing when a > b). The number 0 names no atom and gives nothing.
std::optional<std::vector<int>> parse_index_text(std::string_view text);

// Distinct sorted one-based numbers, runs written "first-last", joined by ", ":
// {0, 1, 2, 5, 7, 8} -> "1-3, 6, 8-9".
std::string format_index_text(const std::vector<int>& indices);

// Sorted distinct copy.
std::vector<int> normalized_indices(std::vector<int> indices);

}  // namespace vitrel::gui::tabs::view
