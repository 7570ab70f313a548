/*
 * Suggests a bond length for each element pair: the distance in the gap between the first and
 * second shell of its partial g(r). The overload without a curve computes g(r) and passes it to
 * the other, which takes one column per pair, turns it back into pair counts and calls
 * `first_minimum_after_first_peak`; that smooths the curve and walks along it. Unusable input
 * throws ValueError, but a curve without a clear gap only leaves that pair's length empty, with a
 * reason.
 */
#include "computation/bond_suggestion.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <numbers>

#include "computation/input_checks.hpp"
#include "computation/pair_distribution.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::computation {

// Weighted mean over the neighbouring bins, cut off at 4 sigma, where the weight has dropped to
// about 0.0003. With sigma = 0.5 and dr = 0.25 it reaches 8 bins to each side, and a bin 2 away
// weighs exp(-0.5) = 0.61.
std::vector<double> smooth_gaussian(const std::vector<double>& g, double dr, double sigma) {
  // Written as negated comparisons so that NaN, too, returns the curve unchanged.
  if (!(sigma > 0) || !(dr > 0)) return g;
  const int half = static_cast<int>(std::ceil(4.0 * sigma / dr));
  std::vector<double> weights(static_cast<std::size_t>(half) + 1);
  for (int k = 0; k <= half; ++k) weights[k] = std::exp(-0.5 * (k * dr / sigma) * (k * dr / sigma));
  const int n = static_cast<int>(g.size());
  std::vector<double> out(g.size());
  for (int i = 0; i < n; ++i) {
    double sum = 0, norm = 0;
    for (int k = std::max(0, i - half); k <= std::min(n - 1, i + half); ++k) {
      const double w = weights[std::abs(k - i)];
      sum += w * g[k];
      norm += w;
    }
    // Dividing by the weights actually used keeps the ends of the curve from being drawn towards
    // 0. `norm` is at least 1, the weight of the bin itself.
    out[i] = sum / norm;
  }
  return out;
}

// Walks the smoothed curve once from left to right: first shell, gap, second shell. `r` must be
// evenly spaced, since the bin width is taken from its first two values. `peak`, `reason` and
// `pair_counts` may be null.
std::optional<double> first_minimum_after_first_peak(const std::vector<double>& r, const std::vector<double>& g,
                                                     const BondSuggestionParameters& parameters,
                                                     std::optional<double>* peak, std::string* reason,
                                                     const std::vector<double>* pair_counts) {
  auto none = [&](const char* why) -> std::optional<double> {
    if (reason) *reason = why;
    return std::nullopt;
  };
  if (peak) peak->reset();
  if (reason) reason->clear();
  const std::size_t n = std::min(r.size(), g.size());
  if (n < 3) return none("too few points");
  const double dr = r[1] - r[0];
  const std::vector<double> s = smooth_gaussian(std::vector<double>(g.begin(), g.begin() + n), dr, parameters.smoothing);
  const double level = parameters.shell_level;

  // The first stretch at or above the level that is a shell, not noise.
  std::size_t k = 0, top = 0;
  // Each pass takes one stretch at or above the level. A rejected stretch leaves `k` behind its
  // end, so the search goes on from there and ends with "no peak" when the curve runs out.
  for (;;) {
    while (k < n && !(s[k] >= level)) ++k;
    if (k == n) return none("no peak");
    top = k;
    double pairs = 0;
    while (k < n && s[k] >= level) {
      if (s[k] > s[top]) top = k;
      // Sums the counts as given, not smoothed, so a tall spike made by a few pairs can be told
      // from a shell.
      if (pair_counts && k < pair_counts->size()) pairs += (*pair_counts)[k];
      ++k;
    }
    if (s[top] >= parameters.min_peak_height && (!pair_counts || pairs >= parameters.min_shell_pairs)) break;
  }
  // Set before the gap is examined, so the caller learns the peak even when no length is found.
  if (peak) *peak = r[top];
  if (k == n) return none("no minimum inside the cell");
  const std::size_t gap_start = k;
  while (k < n && !(s[k] >= level)) ++k;
  // The gap counts only if the curve rises to the level again; otherwise its lowest point could
  // merely be where the data end.
  if (k == n) return none("no second shell inside the cell");
  const std::size_t gap_end = k;  // exclusive

  std::size_t low = gap_start;
  for (std::size_t m = gap_start; m < gap_end; ++m)
    if (s[m] < s[low]) low = m;
  // Measured against the peak: with a ratio of 0.5 and a peak of 4, a minimum above 2 is refused.
  if (s[low] > parameters.max_depth_ratio * s[top]) return none("the minimum is too shallow");
  if (s[low] > parameters.flat_tolerance) return r[low];
  // An empty gap: its middle, as far from both shells as possible.
  std::size_t left = low, right = low;
  while (left > gap_start && s[left - 1] <= parameters.flat_tolerance) --left;
  while (right + 1 < gap_end && s[right + 1] <= parameters.flat_tolerance) ++right;
  // If the flat bins run from r = 1.9 to 2.5, the result is 2.2.
  return 0.5 * (r[left] + r[right]);
}

std::vector<BondSuggestion> suggest_bond_lengths(const core::Atoms& atoms, const std::vector<double>& r,
                                                 const core::Table& partial_gr,
                                                 const BondSuggestionParameters& parameters) {
  const std::size_t n = atoms.symbols.size();
  // Columns are the unordered pairs in the order of the loops below: for 2 kinds (0,0), (0,1),
  // (1,1), so 3 columns.
  if (partial_gr.columns != n * (n + 1) / 2 || partial_gr.rows != r.size())
    throw core::ValueError("The partial g(r) does not fit the structure's element pairs.");
  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (cell == nullptr) throw core::ValueError("Bond lengths are suggested from g(r), which needs a periodic cell.");
  const double volume = core::volume(cell->vectors());
  const double dr = r.size() > 1 ? r[1] - r[0] : 0.0;
  std::vector<BondSuggestion> out;
  std::vector<double> column(partial_gr.rows), counts(partial_gr.rows);
  std::size_t p = 0;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a; b < n; ++b, ++p) {
      BondSuggestion suggestion;
      suggestion.first = atoms.symbols[a];
      suggestion.second = atoms.symbols[b];
      suggestion.covalent = core::elements::default_bond_length(atoms.symbols[a], atoms.symbols[b]);
      // g = H / (m N_a N_b 2 pi r^2 dr / V), m = 1 for a = b, else 2.
      const double pairs_scale = (a == b ? 1.0 : 2.0) * atoms.ni[a] * atoms.ni[b] * 2.0 * std::numbers::pi * dr / volume;
      // Inverts the formula above to recover the number of pairs in each bin, which the
      // `min_shell_pairs` test needs.
      for (std::size_t k = 0; k < partial_gr.rows; ++k) {
        column[k] = partial_gr(k, p);
        counts[k] = column[k] * pairs_scale * r[k] * r[k];
      }
      suggestion.length =
          first_minimum_after_first_peak(r, column, parameters, &suggestion.peak, &suggestion.reason, &counts);
      // Added whether or not a length was found, so the output has one entry per column, in the
      // same order.
      out.push_back(std::move(suggestion));
    }
  return out;
}

std::vector<BondSuggestion> suggest_bond_lengths(const core::Atoms& atoms, const BondSuggestionParameters& parameters,
                                                 util::Progress& progress) {
  // The negated test also refuses NaN, before the histogram is computed.
  if (!(parameters.dr > 0)) throw core::ValueError("The bin width of the suggestion must be positive.");
  require_atoms(atoms, "Bond-length suggestions");
  const auto [r, histogram] = atom_pair_hist(atoms, parameters.dr, std::nullopt, false, progress);
  const auto [r_gr, partial_gr] = pair_dist_func(atoms, histogram, parameters.dr);
  return suggest_bond_lengths(atoms, r_gr, partial_gr, parameters);
}

}  // namespace vitrel::computation
