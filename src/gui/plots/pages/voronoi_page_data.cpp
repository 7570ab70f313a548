/*
 * Reduces the stored volume of each atom to one summary and one histogram per element, and formats
 * both as text. The bins are laid once over the volumes of all atoms, and the elements are then
 * counted on them one after another. Summaries and counts are appended together, so the same index
 * means the same element in both lists, which the export relies on for its columns.
 */
#include "gui/plots/pages/voronoi_page_data.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "core/errors.hpp"

namespace vitrel::gui {

// Collects the volumes of one element at a time. Volumes 10, 12 and 14 give mean 12, min 10, max
// 14 and a deviation of sqrt(8/3), about 1.633.
VoronoiPageData voronoi_page_data(const core::VoronoiGroup& v, const core::Atoms& atoms, int bins) {
  const auto n = static_cast<std::size_t>(atoms.number);
  // The loops below index both arrays by atom number, so a record of a different length has to be
  // refused first.
  if (v.volumes.size() != n || v.radii.size() != n)
    throw core::ValueError(fmt::format("The Voronoi volumes are of {} atoms, the structure has {}", v.volumes.size(),
                                       atoms.number));
  if (bins < 1) throw core::ValueError("The histogram needs at least one bin");
  VoronoiPageData data;
  const auto range = computation::data_range(v.volumes, bins);
  // When no range can be made from the volumes, the bins fall back to 0 to 1, so the range is set
  // in either case.
  data.range = range ? *range : computation::histogram_range(0, 1, bins);
  for (const auto& symbol : atoms.symbols) {
    std::vector<double> volumes;
    VoronoiElementSummary s;
    s.element = symbol;
    for (std::size_t i = 0; i < n; ++i)
      if (atoms.elements[i] == symbol) {
        if (volumes.empty()) s.radius = v.radii[i];
        volumes.push_back(v.volumes[i]);
      }
    // Skipping an absent element avoids dividing by zero and dereferencing the end iterator below.
    if (volumes.empty()) continue;
    s.atoms = static_cast<int>(volumes.size());
    double sum = 0;
    for (const double x : volumes) sum += x;
    s.mean = sum / static_cast<double>(volumes.size());
    double squares = 0;
    for (const double x : volumes) squares += (x - s.mean) * (x - s.mean);
    s.stddev = std::sqrt(squares / static_cast<double>(volumes.size()));
    const auto [lo, hi] = std::minmax_element(volumes.begin(), volumes.end());
    s.min = *lo;
    s.max = *hi;
    data.elements.push_back(s);
    data.counts.push_back(computation::histogram_counts(volumes, data.range));
  }
  return data;
}

std::string voronoi_export_text(const VoronoiPageData& data, const std::string& name) {
  std::string text = computation::plot_export_header(
      "Voronoi volume histograms", name, {"Tessellation: radical (Laguerre) Voronoi, periodic"});
  text += "element, atoms, radius (A), mean (A^3), std (A^3), min (A^3), max (A^3)\n";
  for (const auto& e : data.elements)
    text += fmt::format("{}, {}, {:.6f}, {:.6f}, {:.6f}, {:.6f}, {:.6f}\n", e.element, e.atoms, e.radius, e.mean,
                        e.stddev, e.min, e.max);
  text += "\nBin centre volume (A^3)";
  for (const auto& e : data.elements) text += ", " + e.element + " atoms";
  text += "\n";
  const auto centres = data.range.centres();
  for (std::size_t b = 0; b < centres.size(); ++b) {
    text += fmt::format("{:>12.6f}", centres[b]);
    // The counts are stored as doubles but hold whole numbers, and the integer format needs an
    // integer type.
    for (const auto& row : data.counts) text += fmt::format(", {:>8d}", static_cast<long long>(row[b]));
    text += "\n";
  }
  return text;
}

}  // namespace vitrel::gui
