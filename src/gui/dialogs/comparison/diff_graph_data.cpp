#include "gui/dialogs/comparison/diff_graph_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "core/errors.hpp"

namespace vitrel::gui::dialogs::diff {

namespace {

void normalise(std::vector<double>& row) {
  const double sum = std::accumulate(row.begin(), row.end(), 0.0);
  if (sum != 0)
    for (double& v : row) v /= sum;
}

}  // namespace

std::vector<double> bar_offsets(std::size_t n, double half_span) {
  if (n <= 1) return std::vector<double>(n, 0.0);
  std::vector<double> offsets(n);
  for (std::size_t i = 0; i < n; ++i) offsets[i] = -half_span + 2 * half_span * static_cast<double>(i) / (n - 1);
  return offsets;
}

std::vector<std::string> union_of(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> all;
  for (const auto& list : lists)
    for (const auto& s : list)
      if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
  return all;
}

Overlay coordination_overlay(const std::vector<const core::CoordinationNumberGroup*>& groups,
                             const std::string& element) {
  std::int64_t low = 0, high = 0;
  for (const auto* g : groups)
    for (const std::int64_t c : g->coord_num) low = std::min(low, c), high = std::max(high, c);
  Overlay out;
  for (std::int64_t c = low; c <= high; ++c) out.x.push_back(static_cast<double>(c));
  for (const auto* g : groups) {
    std::vector<double> row(out.x.size(), 0.0);
    const auto found = std::find(g->elements.begin(), g->elements.end(), element);
    const std::size_t e = static_cast<std::size_t>(found - g->elements.begin());
    if (found != g->elements.end() && e < g->list_counts.rows) {
      for (std::size_t k = 0; k < g->coord_num.size() && k < g->list_counts.columns; ++k)
        row[static_cast<std::size_t>(g->coord_num[k] - low)] = g->list_counts(e, k);
      normalise(row);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

Overlay bond_angle_overlay(const std::vector<const core::BondAngleGroup*>& groups, const std::string& trio, bool sine) {
  Overlay out;
  if (groups.empty()) return out;
  out.x = groups.front()->cth;
  constexpr double degree = 3.14159265358979323846 / 180.0;
  for (const auto* g : groups) {
    std::vector<double> row(out.x.size(), 0.0);
    const auto found = std::find(g->trios.begin(), g->trios.end(), trio);
    const std::size_t t = static_cast<std::size_t>(found - g->trios.begin());
    if (found != g->trios.end() && t < g->ncth.rows) {
      for (std::size_t k = 0; k < row.size() && k < g->ncth.columns; ++k) row[k] = g->ncth(t, k);
      normalise(row);
      if (sine)
        for (std::size_t k = 0; k < row.size(); ++k) row[k] /= std::sin(out.x[k] * degree) + 0.000001;
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

Overlay q_value_histogram(const std::vector<double>& q, int bins) {
  if (bins < 1) throw core::ValueError("The number of bins must be a positive whole number.");
  const double width = 1.0 / bins;
  Overlay out;
  for (int b = 0; b < bins; ++b) out.x.push_back((b + 0.5) * width);
  std::vector<double> row(static_cast<std::size_t>(bins), 0.0);
  for (const double v : q) {
    if (!(v >= 0 && v <= 1)) continue;
    row[static_cast<std::size_t>(std::min(bins - 1, static_cast<int>(std::floor(v / width))))] += 1;
  }
  normalise(row);
  out.rows.push_back(std::move(row));
  return out;
}

Overlay ring_size_overlay(const std::vector<std::vector<int>>& sizes) {
  int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
  for (const auto& s : sizes)
    for (const int v : s) low = std::min(low, v), high = std::max(high, v);
  Overlay out;
  if (low > high) {
    out.rows.assign(sizes.size(), {});
    return out;
  }
  for (int v = low; v <= high; ++v) out.x.push_back(v);
  for (const auto& s : sizes) {
    std::vector<double> row(out.x.size(), 0.0);
    for (const int v : s) row[static_cast<std::size_t>(v - low)] += 1;
    normalise(row);
    out.rows.push_back(std::move(row));
  }
  return out;
}

Overlay value_histogram_overlay(const std::vector<std::vector<double>>& values, int bins, double low, double high) {
  if (bins < 1) throw core::ValueError("The number of bins must be a positive whole number.");
  if (!(high > low)) throw core::ValueError("The upper end of the range must exceed the lower end.");
  const double width = (high - low) / bins;
  Overlay out;
  for (int b = 0; b < bins; ++b) out.x.push_back(low + (b + 0.5) * width);
  for (const auto& list : values) {
    std::vector<double> row(static_cast<std::size_t>(bins), 0.0);
    for (const double v : list) {
      if (!(v >= low && v <= high)) continue;
      row[static_cast<std::size_t>(std::min(bins - 1, static_cast<int>(std::floor((v - low) / width))))] += 1;
    }
    normalise(row);
    out.rows.push_back(std::move(row));
  }
  return out;
}

EdgeOverlay common_range_histograms(const std::vector<std::vector<double>>& values, int bins, bool weighted) {
  if (bins < 1) throw core::ValueError("The number of bins must be a positive whole number.");
  double low = std::numeric_limits<double>::infinity(), high = -low;
  for (const auto& list : values)
    for (const double v : list) low = std::min(low, v), high = std::max(high, v);
  EdgeOverlay out;
  if (!(low <= high)) {
    out.overlay.rows.assign(values.size(), {});
    return out;
  }
  if (low == high) low -= 0.5, high += 0.5;
  out.bin_width = (high - low) / bins;
  for (int b = 0; b < bins; ++b) out.overlay.x.push_back(low + b * out.bin_width);
  for (const auto& list : values) {
    std::vector<double> row(static_cast<std::size_t>(bins), 0.0);
    for (const double v : list) {
      const int b = std::clamp(static_cast<int>(std::floor((v - low) / out.bin_width)), 0, bins - 1);
      row[static_cast<std::size_t>(b)] += weighted ? std::abs(v) : 1.0;
    }
    normalise(row);
    out.overlay.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace vitrel::gui::dialogs::diff
