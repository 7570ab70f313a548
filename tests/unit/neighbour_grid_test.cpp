#include "core/neighbour_grid.hpp"

#include <cmath>
#include <set>
#include <limits>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/errors.hpp"

namespace vitrel::core {
namespace {

Positions rows(std::initializer_list<std::array<double, 3>> points) {
  Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

const Mat3 cube10 = Mat3::Identity() * 5.0;

TEST(CellMetric, CubeOfEdgeTen) {
  EXPECT_TRUE(metric(cube10).isApprox(Mat3::Identity() * 25.0));
  EXPECT_DOUBLE_EQ(volume(cube10), 1000.0);
  EXPECT_DOUBLE_EQ(volume(cube10, true), 500.0);
  EXPECT_DOUBLE_EQ(d(cube10), 5.0);
  // Truncated octahedron: 1.5 t / |a01 + a12 + a20| = 1.5 * 125 / (25 sqrt 3).
  EXPECT_NEAR(d(cube10, true), 7.5 / std::sqrt(3.0), 1e-12);

  const Grid grid(rows({{0, 0, 0}}), cube10);
  EXPECT_DOUBLE_EQ(grid.rmax, 5.0);
  EXPECT_NEAR(grid.cell_width, 1.0 / 3.0, 1e-15);
  EXPECT_EQ(grid.nmol, 1);
}

TEST(CellMetric, ShearedAndLeftHandedCells) {
  Mat3 V;
  V << 5, 0, 1,  //
      0, 5, 0,   //
      0, 0, 5;   // columns (5,0,0), (0,5,0), (1,0,5)
  // |c1 x c2| = |(25, 0, -5)| = sqrt(650) gives the smallest width.
  EXPECT_NEAR(d(V), 125.0 / std::sqrt(650.0), 1e-12);
  EXPECT_NEAR(volume(V), 1000.0, 1e-9);

  Mat3 G_in;
  G_in << 1, 2, 0, 0, 1, 0, 0, 0, 1;  // columns (1,0,0), (2,1,0), (0,0,1)
  Mat3 G_expected;
  G_expected << 1, 2, 0, 2, 5, 0, 0, 0, 1;
  EXPECT_TRUE(metric(G_in).isApprox(G_expected));

  Mat3 mirrored = V;
  mirrored.row(0) *= -1.0;  // reflection x -> -x: determinant changes sign
  ASSERT_LT(mirrored.determinant(), 0.0);
  EXPECT_NEAR(d(mirrored), d(V), 1e-12);
  EXPECT_NEAR(volume(mirrored), volume(V), 1e-9);
  Mat3 swapped = V;
  swapped.col(0).swap(swapped.col(1));  // left-handed order of the same vectors
  EXPECT_NEAR(d(swapped), d(V), 1e-12);
  EXPECT_NEAR(volume(swapped), volume(V), 1e-9);
}

TEST(CellMetric, Sign) {
  EXPECT_EQ(sign(3.0, 0.0), 3.0);
  EXPECT_EQ(sign(-3.0, 2.0), 3.0);
  EXPECT_EQ(sign(3.0, -0.1), -3.0);
  EXPECT_EQ(sign(-3.0, -2.0), -3.0);
}

TEST(Grid, CellIndices) {
  struct Case {
    double x;
    int cell;
  };
  // In range: trunc((x + 1) 15) + 1 capped at 30; outside: the periodic image's cell.
  const Case cases[] = {{-1.0, 1}, {0.0, 16}, {1.0, 30}, {-0.98, 1}, {0.98, 30}, {0.5, 23}, {-1.5, 23}, {1.5, 8}};
  for (const auto& c : cases) {
    const Grid grid(rows({{c.x, 0.0, -1.0}}), cube10);
    EXPECT_EQ(grid.grid_co[0][0], c.cell) << "x = " << c.x;
    EXPECT_EQ(grid.grid_co[0][1], 16);
    EXPECT_EQ(grid.grid_co[0][2], 1);
    EXPECT_THAT(grid.cell(c.cell, 16, 1), ::testing::ElementsAre(0));
  }
  EXPECT_THROW(Grid(rows({{NAN, 0, 0}}), cube10), ValueError);
}

TEST(Grid, NeighbourAcrossTheBoundary) {
  Grid grid(rows({{-0.98, 0, 0}, {0.98, 0, 0}}), cube10);
  grid.neighbours(0, 1.0, 0, 1);
  ASSERT_THAT(grid.inei, ::testing::ElementsAre(1));
  EXPECT_NEAR(grid.d[0], 0.2, 1e-12);
  EXPECT_NEAR(grid.coords[0].x(), -0.04, 1e-12);
  EXPECT_EQ(grid.shifts[0], (Shift{1, 0, 0}));
  grid.neighbours(1, 1.0, 0, 1);
  ASSERT_THAT(grid.inei, ::testing::ElementsAre(0));
  EXPECT_EQ(grid.shifts[0], (Shift{-1, 0, 0}));
  // Only higher-indexed atoms when first = ic + 1.
  grid.neighbours(1, 1.0, 2, 1);
  EXPECT_TRUE(grid.inei.empty());
  grid.neighbours(0, 0.1, 0, 1);  // out of reach
  EXPECT_TRUE(grid.inei.empty());
}

// A partner exactly at the search radius is found; just inside the radius it
// is not. Every step is exact: 0.5 normalised units of a 10 A cube are 2.5 A.
TEST(Grid, PartnerExactlyAtTheRadiusIsFound) {
  Grid grid(rows({{0, 0, 0}, {0.5, 0, 0}, {0, -0.5, 0}}), cube10);
  grid.neighbours(0, 2.5, 0, 2);
  EXPECT_THAT(grid.inei, ::testing::UnorderedElementsAre(1, 2));  // their order: EqualDistances... below
  EXPECT_THAT(grid.d, ::testing::ElementsAre(2.5, 2.5));
  grid.neighbours(0, std::nextafter(2.5, 0.0), 0, 2);
  EXPECT_TRUE(grid.inei.empty());
}

TEST(Grid, EqualDistancesKeepSelectionSortOrder) {
  // Found in the order X (1.0 A), Y (1.0 A), Z (0.5 A): the selection sort swaps
  // Z with X, which puts Y before X.
  Grid grid(rows({{0, 0, 0}, {-0.2, 0, 0}, {0, -0.2, 0}, {0.1, 0, 0}}), cube10);
  grid.neighbours(0, 1.5, 0, 3);
  EXPECT_THAT(grid.inei, ::testing::ElementsAre(3, 2, 1));
  EXPECT_EQ(grid.d[1], grid.d[2]);
  grid.neighbours(0, 1.5, 1, 2);
  EXPECT_THAT(grid.inei, ::testing::ElementsAre(1, 2));
}

// Huge, infinite or NaN input never turns into a cell index outside 1 ... 30 or
// an overflowing shift: what the grid cannot place it refuses.
TEST(Grid, IndexArithmeticIsSafeForAnyDouble) {
  const double big = Grid::max_normalised;
  for (double x : {big, -big, 1e8 + 0.37, -3.0, 29.0}) {
    SCOPED_TRACE(x);
    Grid grid(rows({{x, 0, 0}, {0, 0, 0}}), cube10);
    EXPECT_GE(grid.grid_co[0][0], 1);
    EXPECT_LE(grid.grid_co[0][0], 30);
    // A radius beyond every cell visits every cell once and finds the other atom once.
    for (double radius : {1e300, std::numeric_limits<double>::infinity()}) {
      grid.neighbours(1, radius, 0, 1);
      ASSERT_THAT(grid.inei, ::testing::ElementsAre(0));
      // The image of atom 0 nearest to atom 1: x - 2 shift lies in -1 ... 1.
      EXPECT_LE(std::abs(x - 2.0 * grid.shifts[0][0]), 1.0 + 1e-6);
    }
  }
  const double inf = std::numeric_limits<double>::infinity();
  for (double x : {std::nextafter(big, 2 * big), 1e20, -1e300, inf, -inf, std::nan("")}) {
    SCOPED_TRACE(x);
    EXPECT_THROW(Grid(rows({{0, x, 0}}), cube10), ValueError);
  }
  Grid grid(rows({{0, 0, 0}}), cube10);
  EXPECT_THROW(grid.update_grid(0, 0, 0, 0, 0, 1e300, 0), ValueError);
  EXPECT_THROW(grid.update_grid(0, 0, 0, 0, std::nan(""), 0, 0), ValueError);
  EXPECT_THAT(grid.cell(16, 16, 16), ::testing::ElementsAre(0));  // not moved
  grid.neighbours(0, std::nan(""), 0, 0);
  EXPECT_TRUE(grid.inei.empty());
}

// Beyond rmax every image within the radius is found, once, with a shift and
// difference that agree: checked against a plain loop over many images.
TEST(Grid, RadiusBeyondHalfTheCellFindsEveryImage) {
  Mat3 V;  // half lattice vectors as columns, skewed
  V << 1.2, 0.7, -0.4, 0.0, 1.1, 0.6, 0.0, 0.0, 1.05;
  const Positions p = rows({{0.1, -0.3, 0.8}, {-0.9, 0.5, -0.2}, {0.4, 0.95, 0.0}});
  const Grid grid(p, V);
  for (const double factor : {1.3, 2.5, 4.0}) {
    const double radius = grid.rmax * factor;
    SCOPED_TRACE(radius);
    for (int ic = 0; ic < 3; ++ic) {
      NeighbourList found;
      grid.neighbours(ic, radius, 0, 2, found);
      std::multiset<std::pair<int, std::array<int, 3>>> mine, reference;
      for (std::size_t k = 0; k < found.size(); ++k) {
        const int j = found.inei[k];
        const Shift& s = found.shifts[k];
        mine.emplace(j, s);
        const Vec3 x = found.coords[k];
        for (int q = 0; q < 3; ++q) EXPECT_NEAR(x[q], p(j, q) - p(ic, q) - 2.0 * s[q], 1e-12);
        EXPECT_NEAR((V * x).norm(), found.d[k], 1e-12);
        if (k > 0) EXPECT_LE(found.d[k - 1], found.d[k]);
      }
      for (int j = 0; j < 3; ++j)
        for (int a = -12; a <= 12; ++a)
          for (int b = -12; b <= 12; ++b)
            for (int c = -12; c <= 12; ++c) {
              if (j == ic && a == 0 && b == 0 && c == 0) continue;
              const Vec3 x(p(j, 0) - p(ic, 0) - 2.0 * a, p(j, 1) - p(ic, 1) - 2.0 * b, p(j, 2) - p(ic, 2) - 2.0 * c);
              if ((V * x).norm() <= radius) reference.emplace(j, std::array<int, 3>{a, b, c});
            }
      EXPECT_EQ(mine, reference) << "atom " << ic;
    }
  }
}

// The plain selection sort, as the order of equal distances is defined by it.
std::vector<std::size_t> selection_sorted(const std::vector<double>& d) {
  std::vector<std::size_t> order(d.size());
  for (std::size_t k = 0; k < d.size(); ++k) order[k] = k;
  for (std::size_t k = 0; k < d.size(); ++k) {
    std::size_t m = k;
    for (std::size_t q = k + 1; q < d.size(); ++q)
      if (d[order[q]] < d[order[m]]) m = q;
    std::swap(order[k], order[m]);
  }
  return order;
}

TEST(SelectionSortOrder, SameOrderAsTheSelectionSortOnListsWithManyTies) {
  std::mt19937 rng(11);
  std::vector<std::size_t> order;
  for (int trial = 0; trial < 400; ++trial) {
    const std::size_t n = std::uniform_int_distribution<std::size_t>(0, trial < 300 ? 80 : 2000)(rng);
    // Few distinct values: most entries tie with many others.
    const int distinct = std::uniform_int_distribution<int>(1, 6)(rng);
    std::uniform_int_distribution<int> value(0, distinct - 1);
    std::vector<double> d(n);
    for (double& x : d) x = 0.25 * value(rng);
    selection_sort_order(d, order);
    ASSERT_EQ(order, selection_sorted(d)) << "trial " << trial << ", " << n << " entries";
  }
  // Every entry equal (all atoms at one point), and a plain descending list.
  std::vector<double> same(1000, 1.5), descending(500);
  for (std::size_t k = 0; k < descending.size(); ++k) descending[k] = 500.0 - static_cast<double>(k / 3);
  for (const auto* d : {&same, &descending}) {
    selection_sort_order(*d, order);
    EXPECT_EQ(order, selection_sorted(*d));
  }
}

TEST(Grid, RefusesUnknownAtomIndex) {
  Grid grid(rows({{0, 0, 0}}), cube10);
  EXPECT_THROW(grid.neighbours(1, 1.0, 0, 0), IndexError);
  EXPECT_THROW(grid.neighbours(-1, 1.0, 0, 0), IndexError);
}

// The search written out plainly: every offset of every axis, each index wrapped
// once, a linear membership test, then the selection sort.
NeighbourList literal_search(const Positions& c, const Mat3& V, int ic, double radius, int first, int last) {
  const Mat3 G = metric(V);
  const double width = 2.0 * d(V) / 30.0;
  auto cell = [](double x) { return std::min(static_cast<int>((x + 1.0) * 30 / 2.0) + 1, 30); };
  const int ng = static_cast<int>(std::floor(radius / width)) + 1;
  NeighbourList out;
  auto wrap = [](int i) { return i <= 0 ? i + 30 : (i > 30 ? i - 30 : i); };
  for (int ox = -ng; ox <= ng; ++ox)
    for (int oy = -ng; oy <= ng; ++oy)
      for (int oz = -ng; oz <= ng; ++oz) {
        const int cx = wrap(cell(c(ic, 0)) + ox), cy = wrap(cell(c(ic, 1)) + oy), cz = wrap(cell(c(ic, 2)) + oz);
        for (int j = 0; j < c.rows(); ++j) {
          if (cell(c(j, 0)) != cx || cell(c(j, 1)) != cy || cell(c(j, 2)) != cz) continue;
          if (j < first || j > last || j == ic) continue;
          Vec3 x;
          Shift s;
          for (int q = 0; q < 3; ++q) {
            const double u = c(j, q) - c(ic, q) + 3.0;
            s[q] = static_cast<int>(std::floor(u / 2.0)) - 1;
            x[q] = 2.0 * (u / 2.0 - std::floor(u / 2.0)) - 1.0;
          }
          // x^T G x, summed as (x^T G) x
          double sum = 0.0;
          for (int q = 0; q < 3; ++q) sum += (x[0] * G(0, q) + x[1] * G(1, q) + x[2] * G(2, q)) * x[q];
          const double dist = std::sqrt(sum);
          if (dist <= radius && std::find(out.inei.begin(), out.inei.end(), j) == out.inei.end()) {
            out.inei.push_back(j);
            out.d.push_back(dist);
            out.coords.push_back(x);
            out.shifts.push_back(s);
          }
        }
      }
  for (std::size_t k = 0; k < out.size(); ++k) {
    std::size_t m = k;
    for (std::size_t q = k + 1; q < out.size(); ++q)
      if (out.d[q] < out.d[m]) m = q;
    std::swap(out.inei[k], out.inei[m]);
    std::swap(out.d[k], out.d[m]);
    std::swap(out.coords[k], out.coords[m]);
    std::swap(out.shifts[k], out.shifts[m]);
  }
  return out;
}

TEST(Grid, ManyEqualDistancesKeepTheSelectionSortOrder) {
  // 300 atoms on two points: long neighbour lists made of ties.
  Positions c(300, 3);
  for (int i = 0; i < 300; ++i) c.row(i) << (i % 3 == 0 ? 0.1 : 0.0), 0.0, 0.0;
  Grid grid(c, cube10);
  NeighbourList found;
  for (int ic : {0, 1, 150}) {
    const NeighbourList expected = literal_search(c, cube10, ic, 1.0, 0, 299);
    grid.neighbours(ic, 1.0, 0, 299, found);
    EXPECT_EQ(found.inei, expected.inei);
    EXPECT_EQ(found.d, expected.d);
    EXPECT_EQ(found.shifts, expected.shifts);
  }
}

TEST(Grid, MatchesThePlainSearchOnASkewedCell) {
  Mat3 V;
  V << 6, 1.5, -1, 0, 5.5, 2, 0, 0, 6.5;
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> coordinate(-1.0, 1.0);
  // Coarse values so that ties in distance occur and test the order.
  std::uniform_int_distribution<int> coarse(-10, 10);
  Positions c(120, 3);
  for (int i = 0; i < c.rows(); ++i)
    for (int k = 0; k < 3; ++k) c(i, k) = i < 60 ? coordinate(rng) : coarse(rng) / 10.0;
  Grid grid(c, V);
  NeighbourList found;
  for (double radius : {0.3, 1.7, 0.5 * grid.rmax, 0.97 * grid.rmax, grid.rmax}) {
    for (int ic : {0, 17, 61, 119}) {
      const NeighbourList expected = literal_search(c, V, ic, radius, 0, 119);
      grid.neighbours(ic, radius, 0, 119, found);
      ASSERT_EQ(found.inei, expected.inei) << "radius " << radius << " atom " << ic;
      EXPECT_EQ(found.d, expected.d);
      EXPECT_EQ(found.shifts, expected.shifts);
      for (std::size_t k = 0; k < found.size(); ++k) EXPECT_EQ(found.coords[k], expected.coords[k]);
      const NeighbourList upper = literal_search(c, V, ic, radius, ic + 1, 119);
      grid.neighbours(ic, radius, ic + 1, 119, found);
      EXPECT_EQ(found.inei, upper.inei);
    }
  }
}

TEST(Grid, UpdateMovesAnAtom) {
  Grid grid(rows({{0, 0, 0}, {0.9, 0.9, 0.9}, {0.05, 0, 0}}), cube10);
  ASSERT_THAT(grid.cell(16, 16, 16), ::testing::ElementsAre(0, 2));
  grid.update_grid(0, 0, 0, 0, 0.92, 0.9, 0.9);
  EXPECT_THAT(grid.cell(16, 16, 16), ::testing::ElementsAre(2));
  EXPECT_THAT(grid.cell(29, 29, 29), ::testing::ElementsAre(1, 0));  // appended at the end
  EXPECT_EQ(grid.grid_co[0], (std::array<int, 3>{29, 29, 29}));
  grid.neighbours(1, 1.0, 0, 2);
  EXPECT_THAT(grid.inei, ::testing::ElementsAre(0));
  EXPECT_NEAR(grid.d[0], 0.1, 1e-12);
  // Back to a cell of lower index.
  grid.update_grid(0, 0.92, 0.9, 0.9, -0.9, 0, 0);
  EXPECT_THAT(grid.cell(29, 29, 29), ::testing::ElementsAre(1));
  EXPECT_THAT(grid.cell(2, 16, 16), ::testing::ElementsAre(0));
  grid.neighbours(2, 1.0, 0, 2);
  EXPECT_TRUE(grid.inei.empty());

  ::testing::internal::CaptureStdout();
  EXPECT_THROW(grid.update_grid(2, 0.9, 0.9, 0.9, 0, 0, 0), KeyError);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Not found 2 in grid : Grid.update_grid\n");
}

}  // namespace
}  // namespace vitrel::core
