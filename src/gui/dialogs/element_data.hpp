#pragma once
// The elements the periodic table dialog shows (hydrogen 1 to meitnerium 109):
// number, symbol, English name, place in the table and chemical series.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrel::gui::dialogs {

enum class Series : int {
  NONMETALS = 1,
  NOBLE_GASES = 2,
  ALKALI_METALS = 3,
  ALKALINE_EARTH_METALS = 4,
  METALLOIDS = 5,
  HALOGENS = 6,
  POOR_METALS = 7,
  TRANSITION_METALS = 8,
  LANTHANIDES = 9,
  ACTINIDES = 10,
};

struct Element {
  int number = 0;
  std::string symbol;  // "Si"
  std::string name;    // "Silicon"
  int row = 0, column = 0;  // cell of the periodic table layout
  Series series = Series::NONMETALS;
};

inline constexpr int number_of_elements = 109;
inline constexpr int layout_rows = 11, layout_columns = 20;

// In number order; ELEMENTS()[n - 1] is element n.
const std::vector<Element>& ELEMENTS();
const Element* find_element(std::string_view symbol_or_name);
// Text of a layout cell: an element symbol, a number or star label, or "".
const std::string& layout_cell(int row, int column);
// Button colour of a series (RGB).
std::array<int, 3> series_color(Series series);

}  // namespace vitrel::gui::dialogs
