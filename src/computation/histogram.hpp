#pragma once
// Equal-width histograms with numpy.histogram's edge rule, shared by every
// plot page, dialog and comparison graph so that they all put a value lying
// on a bin edge into the same bin.
//
// Edges are low + i * (high - low) / bins (the last edge is `high` exactly).
// A value on an inner edge opens the bin above it; `high` itself closes the
// last bin; values outside [low, high] and NaN are not counted. The bin is
// first estimated from (v - low) * bins / (high - low) and then moved by one
// where that rounding disagrees with the edges: the edges decide.
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace vitrel::computation {

struct HistogramRange {
  double low = 0, high = 1;
  int bins = 1;

  double width() const { return (high - low) / bins; }
  // Edge i of 0..bins.
  double edge(int i) const { return i == bins ? high : low + i * width(); }
  std::vector<double> left_edges() const;
  std::vector<double> centres() const;
  // The bin of `v`; absent outside [low, high] or for NaN.
  std::optional<std::size_t> bin_of(double v) const;
};

// Checks bins >= 1 and high > low (core::ValueError naming the rule).
HistogramRange histogram_range(double low, double high, int bins);

// The range of the values themselves: smallest to largest, widened to
// value +- 0.5 when all are equal; absent without values.
std::optional<HistogramRange> data_range(std::span<const double> values, int bins);

// Per bin the number of values in it, or with `weighted` the sum of their
// magnitudes.
std::vector<double> histogram_counts(std::span<const double> values, const HistogramRange& range,
                                     bool weighted = false);

// Each entry divided by the sum (unchanged when the sum is 0).
void normalise_to_sum(std::vector<double>& row);

}  // namespace vitrel::computation
