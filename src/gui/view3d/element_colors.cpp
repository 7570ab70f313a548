/*
 * Fills the colour table in layers, each written over the one before: grey, the element table,
 * then the structure's overrides.
 */
#include "gui/view3d/element_colors.hpp"

#include <algorithm>

#include "core/element_table.hpp"

namespace vitrel::gui {

int atomic_number(std::string_view symbol) { return core::elements::find_number(symbol).value_or(0); }

std::vector<Rgb> element_color_table(std::size_t size, const std::map<std::string, std::array<int, 3>>* overrides) {
  std::vector<Rgb> table(size, Rgb{0.5, 0.5, 0.5});
  // One more than the highest atomic number because slot 0 is no element; the minimum keeps both
  // the reads and the writes in range.
  const std::size_t known = std::min<std::size_t>(size, core::elements::max_number + 1);
  for (std::size_t n = 1; n < known; ++n) {
    const auto& c = core::elements::color(static_cast<int>(n));
    table[n] = {c[0] / 255.0, c[1] / 255.0, c[2] / 255.0};
  }
  if (overrides) {
    for (const auto& [symbol, rgb] : *overrides) {
      const int n = atomic_number(symbol);
      // Zero means an unknown symbol, which must not recolour the grey slot 0.
      if (n <= 0 || static_cast<std::size_t>(n) >= size) continue;
      for (int k = 0; k < 3; ++k) table[n][k] = std::clamp(rgb[k], 0, 255) / 255.0;
    }
  }
  return table;
}

}  // namespace vitrel::gui
