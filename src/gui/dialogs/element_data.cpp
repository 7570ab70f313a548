/*
 * Holds the periodic table as a grid of cell texts and derives the element records from it. The
 * first ELEMENTS() call scans the grid, asks core::elements for each symbol's number and name, and
 * stores the record with its row and column. find_element searches those records, while
 * layout_cell serves the raw texts, so buttons and labels placed from the two share one set of
 * coordinates. Both tables are function-local statics, built once on first use and then handed out
 * by reference.
 */
#include "gui/dialogs/element_data.hpp"

#include <algorithm>
#include <cctype>
#include <set>

#include "core/element_table.hpp"

namespace vitrel::gui::dialogs {

namespace {

using Row = std::array<const char*, layout_columns>;
// clang-format off
const std::array<Row, layout_rows> layout{{
  {"", "1", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "18", ""},
  {"1", "H", "2", "", "", "", "", "", "", "", "", "", "", "13", "14", "15", "16", "17", "He", ""},
  {"2", "Li", "Be", "", "", "", "", "", "", "", "", "", "", "B", "C", "N", "O", "F", "Ne", ""},
  {"3", "Na", "Mg", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12", "Al", "Si", "P", "S", "Cl", "Ar", ""},
  {"4", "K", "Ca", "Sc", "Ti", "V", "Cr", "Mn", "Fe", "Co", "Ni", "Cu", "Zn", "Ga", "Ge", "As", "Se", "Br", "Kr", ""},
  {"5", "Rb", "Sr", "Y", "Zr", "Nb", "Mo", "Tc", "Ru", "Rh", "Pd", "Ag", "Cd", "In", "Sn", "Sb", "Te", "I", "Xe", ""},
  {"6", "Cs", "Ba", "*", "Hf", "Ta", "W", "Re", "Os", "Ir", "Pt", "Au", "Hg", "Tl", "Pb", "Bi", "Po", "At", "Rn", ""},
  {"7", "Fr", "Ra", "**", "Rf", "Db", "Sg", "Bh", "Hs", "Mt", "", "", "", "", "", "", "", "", "", ""},
  {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", ""},
  {"", "", "", "*", "La", "Ce", "Pr", "Nd", "Pm", "Sm", "Eu", "Gd", "Tb", "Dy", "Ho", "Er", "Tm", "Yb", "Lu", ""},
  {"", "", "", "**", "Ac", "Th", "Pa", "U", "Np", "Pu", "Am", "Cm", "Bk", "Cf", "Es", "Fm", "Md", "No", "Lr", ""},
}};
// clang-format on

Series series_of(const std::string& symbol, int number) {
  // The sets hold the series that follow no simple number range, so they are tested before the two
  // ranges below.
  static const std::set<std::string> nonmetals{"H", "C", "N", "O", "P", "S", "Se"};
  static const std::set<std::string> noble{"He", "Ne", "Ar", "Kr", "Xe", "Rn"};
  static const std::set<std::string> alkali{"Li", "Na", "K", "Rb", "Cs", "Fr"};
  static const std::set<std::string> alkaline{"Be", "Mg", "Ca", "Sr", "Ba", "Ra"};
  static const std::set<std::string> metalloids{"B", "Si", "Ge", "As", "Sb", "Te", "Po"};
  static const std::set<std::string> halogens{"F", "Cl", "Br", "I", "At"};
  static const std::set<std::string> poor{"Al", "Ga", "In", "Sn", "Tl", "Pb", "Bi"};
  if (nonmetals.count(symbol)) return Series::NONMETALS;
  if (noble.count(symbol)) return Series::NOBLE_GASES;
  if (alkali.count(symbol)) return Series::ALKALI_METALS;
  if (alkaline.count(symbol)) return Series::ALKALINE_EARTH_METALS;
  if (metalloids.count(symbol)) return Series::METALLOIDS;
  if (halogens.count(symbol)) return Series::HALOGENS;
  if (poor.count(symbol)) return Series::POOR_METALS;
  // No set above contains a symbol from these two ranges, so La (57) to Lu (71) and Ac (89) to Lr
  // (103) all get this far.
  if (number >= 57 && number <= 71) return Series::LANTHANIDES;
  if (number >= 89 && number <= 103) return Series::ACTINIDES;
  // Whatever is left counts as a transition metal, for example Fe (26) or Hf (72). A symbol
  // missing from its set would also end up here without any error.
  return Series::TRANSITION_METALS;
}

std::string lower(std::string_view text) {
  std::string out(text);
  // std::tolower is undefined for negative values other than EOF, and a plain char from non-ASCII
  // text can be negative, hence the cast.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

const std::vector<Element>& ELEMENTS() {
  static const std::vector<Element> table = [] {
    // Sized in advance because the scan does not meet the elements in number order: La (57) stands
    // in row 9, after Mt (109) in row 7.
    std::vector<Element> elements(number_of_elements);
    for (int r = 0; r < layout_rows; ++r)
      for (int c = 0; c < layout_columns; ++c) {
        const std::string symbol = layout[r][c];
        // Skips empty cells, group and period numbers such as "13", and the star labels; what
        // starts with a letter is a symbol.
        if (symbol.empty() || !std::isalpha(static_cast<unsigned char>(symbol[0]))) continue;
        const int number = core::elements::number(symbol);
        // Relies on each grid symbol having a number from 1 to number_of_elements: H goes to slot
        // 0, Mt to slot 108.
        Element& e = elements[number - 1];
        e.number = number;
        e.symbol = symbol;
        e.name = core::elements::name(number);
        e.row = r;
        e.column = c;
        e.series = series_of(symbol, number);
      }
    return elements;
  }();
  return table;
}

// Compares lower-case copies, so "si" and "SILICON" both find Si. The pointer refers to the static
// table and stays valid while the program runs; unknown text gives nullptr.
const Element* find_element(std::string_view symbol_or_name) {
  const std::string key = lower(symbol_or_name);
  for (const Element& e : ELEMENTS())
    if (lower(e.symbol) == key || lower(e.name) == key) return &e;
  return nullptr;
}

const std::string& layout_cell(int row, int column) {
  // The grid holds C strings, so std::string copies are kept here to have something to return a
  // reference to.
  static const std::vector<std::string> cells = [] {
    std::vector<std::string> out;
    for (const Row& r : layout)
      for (const char* cell : r) out.emplace_back(cell);
    return out;
  }();
  // Row by row order: row 1, column 18 is index 1 * 20 + 18 = 38, "He". An index past the last
  // cell makes at() throw std::out_of_range.
  return cells.at(static_cast<std::size_t>(row) * layout_columns + column);
}

std::array<int, 3> series_color(Series series) {
  static const std::array<std::array<int, 3>, 10> colors{{{153, 255, 153},
                                                          {192, 255, 255},
                                                          {255, 153, 153},
                                                          {255, 222, 173},
                                                          {204, 204, 153},
                                                          {255, 255, 153},
                                                          {204, 204, 204},
                                                          {255, 192, 192},
                                                          {255, 191, 255},
                                                          {255, 153, 204}}};
  // Series values start at 1 and the colours stand in the same order, so HALOGENS (6) reads entry
  // 5, {255, 255, 153}. A new series needs its colour at the matching place.
  return colors[static_cast<int>(series) - 1];
}

}  // namespace vitrel::gui::dialogs
