#pragma once
// Element colours of the 3D view: the element table's colour per atomic number,
// with a structure's own colours (by symbol, 0-255) written over them.
#include <array>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace vitrel::gui {

using Rgb = std::array<double, 3>;  // components 0 ... 1

// Atomic number of a symbol for the molecule (any letter case); 0 when the
// symbol is not an element.
int atomic_number(std::string_view symbol);

// One colour per atomic number 0 ... `size` - 1 (slot 0 and numbers beyond the
// element table grey), then every override whose symbol is an element.
std::vector<Rgb> element_color_table(std::size_t size,
                                     const std::map<std::string, std::array<int, 3>>* overrides = nullptr);

}  // namespace vitrel::gui
