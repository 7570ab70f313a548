/*
 * Turns the results of several structures into overlays that can be drawn directly: one common x
 * axis and rows of values on it. The overlay functions that take a list of structures' data return
 * one row per entry, in the same order, so callers can match row s with structure s. An entry
 * without the requested data therefore gets a row of zeros or an empty row and is not dropped.
 * Rows are normalised one by one, which makes structures of different size comparable. The
 * functions keep no state and leave their inputs unchanged.
 */
#include "gui/dialogs/comparison/diff_graph_data.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <numeric>

#include "computation/bond_angles.hpp"
#include "computation/histogram.hpp"
#include "core/errors.hpp"

namespace vitrel::gui::dialogs::diff {

// Spreads n positions evenly from -half_span to half_span: four with 0.3 give -0.3, -0.1, 0.1 and
// 0.3. A single one sits at 0, which also avoids dividing by n - 1 = 0.
std::vector<double> bar_offsets(std::size_t n, double half_span) {
  if (n <= 1) return std::vector<double>(n, 0.0);
  std::vector<double> offsets(n);
  for (std::size_t i = 0; i < n; ++i) offsets[i] = -half_span + 2 * half_span * static_cast<double>(i) / (n - 1);
  return offsets;
}

// Keeps the order of first appearance, so the first list sets the order: {A, B} and {B, C} give A,
// B, C.
std::vector<std::string> union_of(const std::vector<std::vector<std::string>>& lists) {
  std::vector<std::string> all;
  for (const auto& list : lists)
    for (const auto& s : list)
      if (std::find(all.begin(), all.end(), s) == all.end()) all.push_back(s);
  return all;
}

Overlay coordination_overlay(const std::vector<const core::CoordinationNumberGroup*>& groups,
                             const std::string& element) {
  // Starting from 0 keeps zero on the axis and the axis non-empty even without groups. Numbers 2
  // to 4 in one group and 3 to 6 in another give an axis from 0 to 6.
  std::int64_t low = 0, high = 0;
  for (const auto* g : groups)
    for (const std::int64_t c : g->coord_num) low = std::min(low, c), high = std::max(high, c);
  Overlay out;
  for (std::int64_t c = low; c <= high; ++c) out.x.push_back(static_cast<double>(c));
  for (const auto* g : groups) {
    std::vector<double> row(out.x.size(), 0.0);
    const auto found = std::find(g->elements.begin(), g->elements.end(), element);
    const std::size_t e = static_cast<std::size_t>(found - g->elements.begin());
    // An element the group does not have yields an index past the end; its row stays zero.
    if (found != g->elements.end() && e < g->list_counts.rows) {
      // The column is found by the number itself, not by k, because groups may start at different
      // numbers. Since `low` and `high` span all groups, the index stays inside the row.
      for (std::size_t k = 0; k < g->coord_num.size() && k < g->list_counts.columns; ++k)
        row[static_cast<std::size_t>(g->coord_num[k] - low)] = g->list_counts(e, k);
      computation::normalise_to_sum(row);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

Overlay bond_angle_overlay(const std::vector<const core::BondAngleGroup*>& groups, const std::string& trio, bool sine) {
  Overlay out;
  if (groups.empty()) return out;
  // The first group's angles serve for all, and the others are copied by index, so the caller must
  // make sure that the bins agree, as BondAngleWidget::build() does.
  out.x = groups.front()->cth;
  for (const auto* g : groups) {
    std::vector<double> row(out.x.size(), 0.0);
    const auto found = std::find(g->trios.begin(), g->trios.end(), trio);
    const std::size_t t = static_cast<std::size_t>(found - g->trios.begin());
    if (found != g->trios.end() && t < g->ncth.rows) {
      for (std::size_t k = 0; k < row.size() && k < g->ncth.columns; ++k) row[k] = g->ncth(t, k);
      computation::normalise_to_sum(row);
      // Applied after normalising, so a corrected row need not sum to the same total as an
      // uncorrected one. The last argument is the index of the last bin: with 181 bins, k runs
      // from 0 to 180 and 180 is passed.
      if (sine)
        for (std::size_t k = 0; k < row.size(); ++k)
          row[k] = computation::sine_corrected(row[k], static_cast<int>(k), static_cast<int>(row.size()) - 1);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

Overlay q_value_histogram(const std::vector<double>& q, int bins) {
  // The range is fixed and not taken from the data, so histograms with equal `bins` share their
  // positions.
  const auto range = computation::histogram_range(0.0, 1.0, bins);
  Overlay out;
  out.x = range.centres();
  out.rows.push_back(computation::histogram_counts(q, range));
  computation::normalise_to_sum(out.rows.back());
  return out;
}

Overlay ring_size_overlay(const std::vector<std::vector<int>>& sizes) {
  int low = std::numeric_limits<int>::max(), high = std::numeric_limits<int>::min();
  for (const auto& s : sizes)
    for (const int v : s) low = std::min(low, v), high = std::max(high, v);
  Overlay out;
  // The limits start out crossed and stay so only if no list holds a size. Each list still gets
  // its row, though an empty one.
  if (low > high) {
    out.rows.assign(sizes.size(), {});
    return out;
  }
  for (int v = low; v <= high; ++v) out.x.push_back(v);
  for (const auto& s : sizes) {
    std::vector<double> row(out.x.size(), 0.0);
    // Sizes {3, 5} and {4, 4} share the axis 3, 4, 5 and count as 1, 0, 1 and 0, 2, 0 before
    // normalising.
    for (const int v : s) row[static_cast<std::size_t>(v - low)] += 1;
    computation::normalise_to_sum(row);
    out.rows.push_back(std::move(row));
  }
  return out;
}

// The caller gives the limits, so all lists fall into the same bins whatever their own spread.
Overlay value_histogram_overlay(const std::vector<std::vector<double>>& values, int bins, double low, double high) {
  const auto range = computation::histogram_range(low, high, bins);
  Overlay out;
  out.x = range.centres();
  for (const auto& list : values) {
    out.rows.push_back(computation::histogram_counts(list, range));
    computation::normalise_to_sum(out.rows.back());
  }
  return out;
}

Overlay q_speciation_overlay(const std::vector<const core::NetworkGroup*>& groups, const std::string& former) {
  // The widest table sets the axis, and groups with fewer columns are filled up with zeros.
  // Starting at 1 keeps position 0 even without groups.
  std::size_t columns = 1;
  for (const auto* g : groups) columns = std::max<std::size_t>(columns, g->q_counts.columns);
  Overlay out;
  for (std::size_t n = 0; n < columns; ++n) out.x.push_back(static_cast<double>(n));
  for (const auto* g : groups) {
    std::vector<double> row(columns, 0.0);
    const auto found = std::find(g->formers.begin(), g->formers.end(), former);
    const std::size_t f = static_cast<std::size_t>(found - g->formers.begin());
    const auto& t = g->q_counts;
    if (found != g->formers.end() && f < t.rows) {
      // The table is stored row after row: with 5 columns, row 1 and n = 2 is value 7.
      for (std::size_t n = 0; n < t.columns; ++n) row[n] = static_cast<double>(t.values[f * t.columns + n]);
      computation::normalise_to_sum(row);
    }
    out.rows.push_back(std::move(row));
  }
  return out;
}

// Volume i and symbol i must describe the same atom; surplus entries of the longer list are
// ignored.
std::vector<double> volumes_of_element(const core::VoronoiGroup& voronoi, const std::vector<std::string>& elements,
                                       const std::string& element) {
  std::vector<double> out;
  for (std::size_t i = 0; i < voronoi.volumes.size() && i < elements.size(); ++i)
    if (elements[i] == element) out.push_back(voronoi.volumes[i]);
  return out;
}

EdgeOverlay common_range_histograms(const std::vector<std::vector<double>>& values, int bins, bool weighted) {
  if (bins < 1) throw core::ValueError("The number of bins must be a positive whole number.");
  std::vector<double> all;
  for (const auto& list : values) all.insert(all.end(), list.begin(), list.end());
  EdgeOverlay out;
  // The range comes from all lists pooled, so every histogram has the same edges. Without a range
  // the rows are empty and there are no positions, which callers have to check before using them.
  const auto range = computation::data_range(all, bins);
  if (!range) {
    out.overlay.rows.assign(values.size(), {});
    return out;
  }
  out.bin_width = range->width();
  // Left edges here, whereas q_value_histogram() and value_histogram_overlay() give bin centres.
  out.overlay.x = range->left_edges();
  for (const auto& list : values) {
    out.overlay.rows.push_back(computation::histogram_counts(list, *range, weighted));
    computation::normalise_to_sum(out.overlay.rows.back());
  }
  return out;
}

// Brings distributions with different bins onto one grid that starts at 0, has the finest bin
// width found and reaches the largest edge. The width is read from the first two edges, so each
// group is expected to have even bins, and one edge more than volumes.
Overlay pore_size_overlay(const std::vector<const core::PoresGroup*>& groups) {
  Overlay out;
  double width = 0, widest = 0;
  for (const auto* g : groups) {
    if (g->psd_edges.size() < 2) continue;
    const double w = g->psd_edges[1] - g->psd_edges[0];
    width = width > 0 ? std::min(width, w) : w;
    widest = std::max(widest, g->psd_edges.back());
  }
  // Written as a negation so that a NaN width ends here too, as does the case of no group with two
  // edges.
  if (!(width > 0)) {
    out.rows.assign(groups.size(), {});
    return out;
  }
  // The small deduction keeps rounding noise from adding an empty bin: a quotient of 20.0000000001
  // gives 20 bins, not 21.
  const auto bins = static_cast<std::size_t>(std::ceil(widest / width - 1e-9));
  for (std::size_t b = 0; b < bins; ++b) out.x.push_back((static_cast<double>(b) + 0.5) * width);
  for (const auto* g : groups) {
    std::vector<double> row(bins, 0.0);
    double total = 0;
    for (std::size_t b = 0; b < g->psd_volumes.size(); ++b) {
      const double centre = 0.5 * (g->psd_edges[b] + g->psd_edges[b + 1]);
      // A source bin goes whole into the grid bin holding its centre. With a grid width of 0.5, a
      // bin from 1 to 2 has its centre at 1.5 and lands in bin 3, leaving bin 2 without a share.
      // The minimum keeps a centre at the very end inside the row.
      row[std::min(bins - 1, static_cast<std::size_t>(centre / width))] += g->psd_volumes[b];
      total += g->psd_volumes[b];
    }
    // A group without volume keeps its zeros instead of being divided by zero.
    if (total > 0)
      for (double& v : row) v /= total;
    out.rows.push_back(std::move(row));
  }
  return out;
}

}  // namespace vitrel::gui::dialogs::diff
