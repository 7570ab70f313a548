// The one histogram rule of the plot pages, dialogs and comparison graphs:
// equal-width bins, an inner edge opens the bin above it, the upper end closes
// the last bin, and rounding of (v - low) / width never overrides the edges.
#include "computation/histogram.hpp"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace vitrel::computation {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

TEST(Histogram, BinsAsNumpyPutsThem) {
  // Expected bins from numpy.histogram([v], bins, (low, high)); the naive
  // floor((v - low) / width) misplaces every one of these by one.
  const struct {
    double low, high;
    int bins;
    double v;
    std::size_t bin;
  } cases[] = {
      {0, 1, 100, 0.29, 29},
      {0, 1, 100, 0.35, 34},
      {0, 1, 100, 0.58, 58},
      {0, 1, 100, 0.7, 69},
      {0, 1, 20, 0.85, 16},
      {1.1, 2.3, 12, 1.4, 3},
      // Ordinary cases: the low end, an inner edge, the closed upper end.
      {0, 1, 10, 0.0, 0},
      {0, 1, 4, 0.5, 2},
      {0, 1, 10, 1.0, 9},
      {3, 9, 3, 9, 2},
  };
  for (const auto& c : cases) {
    const auto b = histogram_range(c.low, c.high, c.bins).bin_of(c.v);
    ASSERT_TRUE(b) << c.v;
    EXPECT_EQ(*b, c.bin) << c.v << " in [" << c.low << ", " << c.high << "] / " << c.bins;
  }
}

TEST(Histogram, EveryEdgeOpensItsBin) {
  // The edges decide: edge i falls in bin i, the double just below it in bin i - 1.
  for (const auto& r : {HistogramRange{0, 1, 100}, HistogramRange{0, 180, 60}, HistogramRange{-2.5, 7.3, 37},
                        HistogramRange{1.1, 2.3, 12}}) {
    for (int i = 0; i < r.bins; ++i) {
      EXPECT_EQ(r.bin_of(r.edge(i)), std::size_t(i)) << r.edge(i);
      if (i > 0) {
        EXPECT_EQ(r.bin_of(std::nextafter(r.edge(i), -1e300)), std::size_t(i - 1)) << r.edge(i);
      }
    }
    EXPECT_EQ(r.bin_of(r.high), std::size_t(r.bins - 1));
  }
}

TEST(Histogram, ValuesOutsideOrNaNHaveNoBin) {
  const HistogramRange r = histogram_range(0, 1, 10);
  for (const double v : {-1e-12, 1.0000000001, nan, std::numeric_limits<double>::infinity()})
    EXPECT_FALSE(r.bin_of(v)) << v;
}

TEST(Histogram, CountsAndWeights) {
  const std::vector<double> values{1, 2, 3, 4};
  const auto range = data_range(values, 3);
  ASSERT_TRUE(range);
  EXPECT_EQ(range->left_edges(), (std::vector<double>{1, 2, 3}));
  EXPECT_EQ(histogram_counts(values, *range), (std::vector<double>{1, 1, 2}));
  EXPECT_EQ(histogram_counts(values, *range, true), (std::vector<double>{1, 2, 7}));
  // Weights are magnitudes.
  EXPECT_EQ(histogram_counts(std::vector<double>{-1, -0.5}, histogram_range(-1, 0, 2), true),
            (std::vector<double>{1, 0.5}));
  // Values outside a fixed range are left out, not clamped into the end bins.
  EXPECT_EQ(histogram_counts(std::vector<double>{-0.2, 0, 0.05, 0.1, 0.5, 0.95, 1, 1.2}, histogram_range(0, 1, 10)),
            (std::vector<double>{2, 1, 0, 0, 0, 1, 0, 0, 0, 2}));
  EXPECT_EQ(histogram_range(0, 1, 4).centres(), (std::vector<double>{0.125, 0.375, 0.625, 0.875}));
}

TEST(Histogram, IdenticalValuesSpanHalfAUnitEachSide) {
  const std::vector<double> same(5, 2.0);
  for (const int bins : {1, 2, 4, 7}) {
    const auto range = data_range(same, bins);
    ASSERT_TRUE(range);
    EXPECT_EQ(range->low, 1.5);
    EXPECT_EQ(range->high, 2.5);
    const auto counts = histogram_counts(same, *range);
    // The value sits in the bin whose left edge is at or just below it.
    double total = 0;
    for (const double c : counts) total += c;
    EXPECT_EQ(total, 5.0);
    EXPECT_EQ(counts[*range->bin_of(2.0)], 5.0);
  }
  EXPECT_EQ(histogram_counts(same, *data_range(same, 4)), (std::vector<double>{0, 0, 5, 0}));
  EXPECT_FALSE(data_range(std::vector<double>{}, 4));
}

TEST(Histogram, BadRangesAreRefused) {
  EXPECT_THROW(histogram_range(0, 1, 0), core::ValueError);
  EXPECT_THROW(histogram_range(1, 1, 5), core::ValueError);
  EXPECT_THROW(histogram_range(2, 1, 5), core::ValueError);
  EXPECT_THROW(histogram_range(0, nan, 5), core::ValueError);
}

TEST(Histogram, NormaliseToSum) {
  std::vector<double> row{1, 3};
  normalise_to_sum(row);
  EXPECT_EQ(row, (std::vector<double>{0.25, 0.75}));
  std::vector<double> zeros{0, 0};
  normalise_to_sum(zeros);
  EXPECT_EQ(zeros, (std::vector<double>{0, 0}));
}

}  // namespace
}  // namespace vitrel::computation
