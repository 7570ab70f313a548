/*
 * Builds equal-width histograms: a checked range is made first, from given ends or from the data,
 * and then each value is assigned to a bin by comparing it with the range's edges. Counting and
 * weighting share that one assignment, and the resulting row can be scaled to a sum of 1.
 */
#include "computation/histogram.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::computation {

std::vector<double> HistogramRange::left_edges() const {
  std::vector<double> edges;
  edges.reserve(static_cast<std::size_t>(bins));
  for (int i = 0; i < bins; ++i) edges.push_back(edge(i));
  return edges;
}

std::vector<double> HistogramRange::centres() const {
  std::vector<double> out;
  out.reserve(static_cast<std::size_t>(bins));
  for (int i = 0; i < bins; ++i) out.push_back(low + (i + 0.5) * width());
  return out;
}

std::optional<std::size_t> HistogramRange::bin_of(double v) const {
  // Written as a negated test so that NaN, which fails both comparisons, is turned away too.
  if (!(v >= low && v <= high)) return std::nullopt;
  long b = static_cast<long>((v - low) * (bins / (high - low)));
  // The upper end itself gives an estimate of `bins`, one past the last index, and is brought back
  // here.
  b = std::clamp(b, 0L, static_cast<long>(bins) - 1);
  // With 10 bins over 0 ... 1 the value 0.3 is estimated as bin 3, but edge 3 is 3 * 0.1 =
  // 0.30000000000000004 in doubles, so the value moves down to bin 2.
  if (b > 0 && v < edge(static_cast<int>(b))) --b;
  if (b + 1 < bins && v >= edge(static_cast<int>(b) + 1)) ++b;
  return static_cast<std::size_t>(b);
}

HistogramRange histogram_range(double low, double high, int bins) {
  // Must come before the width check below, which divides by bins.
  if (bins < 1) throw core::ValueError("The number of bins must be a positive whole number.");
  if (!std::isfinite(low) || !std::isfinite(high))
    throw core::ValueError(fmt::format("The ends of a histogram range must be finite numbers (got {:.6g} ... {:.6g}).",
                                       low, high));
  if (!(high > low)) throw core::ValueError("The upper end of the range must exceed the lower end.");
  // Bin edges closer than the doubles between them cannot be told apart.
  if (!((high - low) / bins > std::abs(low + high) * 1e-12))
    throw core::ValueError(fmt::format("{} bins over {:.6g} ... {:.6g} are narrower than the numbers can resolve.",
                                       bins, low, high));
  return HistogramRange{low, high, bins};
}

std::optional<HistogramRange> data_range(std::span<const double> values, int bins) {
  if (values.empty()) return std::nullopt;
  const auto [lo, hi] = std::minmax_element(values.begin(), values.end());
  // Equal values span no width, which histogram_range refuses. If all are 3, the range becomes 2.5
  // ... 3.5 with the value in the middle.
  if (*lo == *hi) return histogram_range(*lo - 0.5, *hi + 0.5, bins);
  return histogram_range(*lo, *hi, bins);
}

std::vector<double> histogram_counts(std::span<const double> values, const HistogramRange& range, bool weighted) {
  std::vector<double> counts(static_cast<std::size_t>(range.bins), 0.0);
  for (const double v : values)
    if (const auto b = range.bin_of(v)) counts[*b] += weighted ? std::abs(v) : 1.0;
  return counts;
}

void normalise_to_sum(std::vector<double>& row) {
  const double sum = std::accumulate(row.begin(), row.end(), 0.0);
  // An empty histogram sums to 0 and keeps its zeros instead of turning into NaN.
  if (sum != 0)
    for (double& v : row) v /= sum;
}

}  // namespace vitrel::computation
