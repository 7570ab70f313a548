/*
 * Converts between the selectors' typed index text and lists of zero-based indices. Parsing strips
 * blanks, then walks the text with one shared position that the digit reader advances, and
 * formatting collapses consecutive indices into ranges. Both directions pass through the same
 * sort-and-deduplicate step, so order and repeats in the input do not matter.
 */
#include "gui/tabs/index_range.hpp"

#include <algorithm>
#include <cctype>

namespace vitrel::gui::tabs::view {

bool is_index_text_char(char c) {
  return std::isdigit(static_cast<unsigned char>(c)) || c == ',' || c == '-' ||
         std::isspace(static_cast<unsigned char>(c));
}

namespace {

// Reads one run of digits at `pos`; absent when there is none or it is too large.
std::optional<long long> read_number(const std::string& text, std::size_t& pos) {
  const std::size_t start = pos;
  long long value = 0;
  while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
    value = value * 10 + (text[pos] - '0');
    // Checked after each digit, so value stays far below the limit of long long however many
    // digits follow.
    if (value > MAX_INDEX_NUMBER) return std::nullopt;
    ++pos;
  }
  if (pos == start) return std::nullopt;
  return value;
}

}  // namespace

std::optional<std::vector<int>> parse_index_text(std::string_view text) {
  // Blanks vanish even between digits, so "1 2" is read as 12.
  std::string compact;
  compact.reserve(text.size());
  for (char c : text)
    if (!std::isspace(static_cast<unsigned char>(c))) compact.push_back(c);

  std::vector<int> indices;
  std::size_t pos = 0;
  while (pos < compact.size()) {
    const auto first = read_number(compact, pos);
    if (!first) return std::nullopt;
    long long last = *first;
    // A single number is a range of one. A reversed range such as "5-2" is accepted and adds
    // nothing, because the loop below starts past its end.
    if (pos < compact.size() && compact[pos] == '-') {
      ++pos;
      const auto second = read_number(compact, pos);
      if (!second) return std::nullopt;
      last = *second;
    }
    // One-based numbers; 0 names nothing.
    for (long long n = std::max(*first, 1LL); n <= last; ++n) indices.push_back(static_cast<int>(n - 1));
    if (pos == compact.size()) break;
    if (compact[pos] != ',') return std::nullopt;
    ++pos;
    if (pos == compact.size()) return std::nullopt;  // trailing comma
  }
  return normalized_indices(std::move(indices));
}

std::vector<int> normalized_indices(std::vector<int> indices) {
  std::sort(indices.begin(), indices.end());
  // unique only drops adjacent equals, so the sort has to come first.
  indices.erase(std::unique(indices.begin(), indices.end()), indices.end());
  return indices;
}

std::string format_index_text(const std::vector<int>& indices) {
  const std::vector<int> sorted = normalized_indices(indices);
  std::string text;
  std::size_t i = 0;
  while (i < sorted.size()) {
    // i and j bound a run of consecutive indices: {0, 1, 2, 5} first gives j = 2 and "1-3", then i
    // = 3 gives "6".
    std::size_t j = i;
    while (j + 1 < sorted.size() && sorted[j + 1] == sorted[j] + 1) ++j;
    if (!text.empty()) text += ", ";
    text += std::to_string(sorted[i] + 1);
    if (j > i) {
      text += '-';
      text += std::to_string(sorted[j] + 1);
    }
    i = j + 1;
  }
  return text;
}

}  // namespace vitrel::gui::tabs::view
