#pragma once
// Standard atomic weights for mass densities. The element table holds no
// masses; they live apart from it so that table keeps only its own columns.
#include <optional>
#include <string_view>

namespace vitrel::core {

// Standard atomic weight in g/mol of element number 1 ... 118; for elements
// without stable isotopes the mass number of the longest-lived isotope.
// Absent outside 1 ... 118.
std::optional<double> atomic_mass(int number);
// By symbol, looked up case-insensitively through the element table; absent
// for an unknown symbol or a pseudo-element.
std::optional<double> atomic_mass(std::string_view symbol);

}  // namespace vitrel::core
