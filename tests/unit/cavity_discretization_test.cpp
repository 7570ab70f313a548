#include "computation/cavity/discretization.hpp"

#include <cmath>
#include <set>

#include <gtest/gtest.h>

#include "cavity_test_support.hpp"
#include "computation/cavity/errors.hpp"
#include "computation/cavity/grid_kernels.hpp"
#include "core/errors.hpp"

using namespace vitrel;
using cavity::Discretization;
using cavity::Grid3;
using cavity::GridPoint;

namespace {

// Parses the cell string and builds the grid in one expression, so an exception from either step
// reaches the caller; the refusal tests rely on this.
std::shared_ptr<const Discretization> discretize(const std::string& cell, int resolution) {
  return std::make_shared<const Discretization>(core::Volume::fromstring(cell), resolution);
}

// The grid construction written out point by point in row-major order, as the
// rules read: clear equivalent duplicates, give lonely classes the member
// closest to the centre, then store the first vector to a representative.
void naive_marking(Grid3<std::int8_t>& g, const cavity::CombinedVectors& vectors) {
  const auto d = g.dims();
  // Captures g by reference, so the answer follows the grid as the passes below change it. The
  // contains test must come first because p + v may lie outside the array.
  const auto zero_partner = [&](GridPoint p) {
    for (const auto& v : vectors)
      if (g.contains(p + v) && g(p + v) == 0) return true;
    return false;
  };
  // The earliest point of a class in row-major order wins. If p and p + v are both 0, p is reached
  // first and sets p + v to 1, and the loop then skips p + v because it is no longer 0.
  for (std::size_t i = 0; i < g.size(); ++i)
    if (g[i] == 0)
      for (const auto& v : vectors)
        if (g.contains(g.point(i) + v)) g(g.point(i) + v) = 1;
  // Squared distance from the grid centre in doubled coordinates, which stays an integer for even
  // dimensions. With d = 64 the centre lies at 31.5: index 31 gives 63 - 1 = 62 - 63 = -1 and
  // index 32 gives 64 - 63 = 1, so both are equally close.
  const auto centre = [&](GridPoint p) {
    std::int64_t s = 0;
    for (int k = 0; k < 3; ++k) s += std::int64_t(2 * p[k] - (d[k] - 1)) * (2 * p[k] - (d[k] - 1));
    return s;
  };
  // Works in place on purpose of order: once a class has received its 0, its later members find
  // that zero partner and are skipped, so they do not add a second representative.
  for (std::size_t i = 0; i < g.size(); ++i) {
    const GridPoint p = g.point(i);
    if (g[i] == 0 || zero_partner(p)) continue;
    GridPoint best = p;
    // A candidate must have no zero partner itself, since its vectors can reach points that p's
    // vectors do not. The strict comparison settles ties in favour of p, then of the earlier
    // vector.
    for (const auto& v : vectors)
      if (g.contains(p + v) && !zero_partner(p + v) && centre(p + v) < centre(best)) best = p + v;
    g(best) = 0;
  }
  Grid3<std::int8_t> out = g.clone();
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (g[i] == 0) continue;
    for (std::size_t k = 0; k < vectors.size(); ++k)
      if (g.contains(g.point(i) + vectors[k]) && g(g.point(i) + vectors[k]) == 0) {
        // Vector k is stored as -k - 1, so the indices 0 to 25 become -1 to -26 and 0 stays
        // reserved for representatives. The break keeps the first matching vector, which fixes the
        // result when several would do.
        out[i] = static_cast<std::int8_t>(-static_cast<int>(k) - 1);
        break;
      }
  }
  g = std::move(out);
}

}  // namespace

// An odd resolution of 65 gives the same grid as 64. The cell edge takes 64 - 4 = 60 steps, so the
// step is 10 / 60 = 1/6; the 64 points span 63 steps, or 10.5, and the first point lies at -10.5 /
// 2 = -5.25.
TEST(Discretization, CubicTenAngstromAtResolution64And65) {
  for (const int resolution : {64, 65}) {
    const auto d = discretize("CUB 10", resolution);
    EXPECT_EQ(d->d_max, 64);
    EXPECT_NEAR(d->s_step, 1.0 / 6.0, 1e-15);
    EXPECT_EQ(d->d, (cavity::GridDims{64, 64, 64}));
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(d->s_tilde[k], 10.5, 1e-12);
    EXPECT_EQ(d->translation_vectors[0], (GridPoint{60, 0, 0}));
    EXPECT_EQ(d->translation_vectors[1], (GridPoint{0, 60, 0}));
    EXPECT_EQ(d->translation_vectors[2], (GridPoint{0, 0, 60}));
    EXPECT_NEAR(d->discrete_to_continuous(GridPoint{0, 0, 0})[0], -5.25, 1e-12);
    EXPECT_EQ(d->repr(), "CUBIC a=10.000000 d_max=64");
  }
}

// The longest edge sets the step: 12 / 60 = 0.2. The other edges take 10 / 0.2 = 50 and 7 / 0.2 =
// 35 steps; with 4 points added they give 54 and 39, and the odd 39 is raised to 40.
TEST(Discretization, OrthorhombicCellRaisesAnOddAxis) {
  const auto d = discretize("ORT 10 12 7", 64);
  EXPECT_NEAR(d->s_step, 0.2, 1e-15);
  EXPECT_EQ(d->d, (cavity::GridDims{54, 64, 40}));
}

// Grid index -> Angstrom without building a grid (the list pages' domain
// centres): by hand on the 10 A cube at 64 (step 1/6, 64 points: -5.25 at 0),
// and equal to the built grid's conversion on the odd orthorhombic axes.
TEST(Discretization, GridToAngstromWithoutAGrid) {
  const auto cube = core::Volume::fromstring("CUB 10");
  const core::Vec3 origin = Discretization::grid_to_angstrom(*cube, 64, core::Vec3(0, 0, 0));
  const core::Vec3 middle = Discretization::grid_to_angstrom(*cube, 65, core::Vec3(32, 31.5, 63));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(origin[k], -5.25, 1e-12);
  EXPECT_NEAR(middle[0], 32.0 / 6 - 5.25, 1e-12);
  EXPECT_NEAR(middle[1], 0.0, 1e-12);
  EXPECT_NEAR(middle[2], 5.25, 1e-12);
  const auto d = discretize("ORT 10 12 7", 64);
  const core::Vec3 p(3, 17.5, 39);
  const core::Vec3 built = d->discrete_to_continuous(p);
  const core::Vec3 unbuilt = Discretization::grid_to_angstrom(*d->volume, 64, p);
  for (int k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(unbuilt[k], built[k]);
  EXPECT_NEAR(built[2], 39 * 0.2 - 39 * 0.2 / 2, 1e-12);  // 40 points along z
}

// The scales 1, 10 and 100 let the coefficients be read off each sum. The zero combination is left
// out, so (0, 0, -1) has index 9 + 3 + 0 = 12 and (0, 0, 1) moves from 14 to 13.
TEST(Discretization, CombinedVectorsInCoefficientOrder) {
  const auto v = cavity::combine_translation_vectors({GridPoint{1, 0, 0}, GridPoint{0, 10, 0}, GridPoint{0, 0, 100}});
  EXPECT_EQ(v[0], (GridPoint{-1, -10, -100}));
  EXPECT_EQ(v[12], (GridPoint{0, 0, -100}));
  EXPECT_EQ(v[13], (GridPoint{0, 0, 100}));
  EXPECT_EQ(v[25], (GridPoint{1, 10, 100}));
  // (c1, c2, c3) -> 9 (c1 + 1) + 3 (c2 + 1) + (c3 + 1), less one past the middle.
  EXPECT_EQ(v[9 * 2 + 3 * 0 + 1 - 1], (GridPoint{1, -10, 0}));
}

// The invariants every finished grid keeps, on a table of cells, and the
// fast construction against the rules written out point by point.
TEST(Discretization, GridInvariantsAndNaiveConstructionAgree) {
  const char* cells[] = {"CUB 10",          "ORT 10 12 7", "TRI 10 0 0 3 9 0 2 1.5 8.5",
                         "MON 9 10 11 1.9", "RHO 9 1.2",   "HEX 5 8"};
  for (const char* cell : cells) {
    SCOPED_TRACE(cell);
    const auto d = discretize(cell, 40);
    const auto& g = d->grid;
    std::size_t representatives = 0;
    for (std::size_t i = 0; i < g.size(); ++i) {
      const int v = g[i];
      ASSERT_TRUE(v <= 0 && v >= -26) << v;
      if (v == 0) {
        ++representatives;
        // No combined vector may join two representatives, otherwise one physical point would be
        // counted twice.
        for (const auto& t : d->combined_translation_vectors) {
          const GridPoint q = g.point(i) + t;
          if (g.contains(q)) ASSERT_NE(g(q), 0) << "two equivalent representatives";
        }
      } else {
        // A stored vector must reach a representative in a single step, without following a chain
        // of other points.
        const GridPoint q = g.point(i) + d->get_translation_vector(g.point(i));
        ASSERT_TRUE(g.contains(q));
        ASSERT_EQ(g(q), 0);
      }
    }
    // One representative per grid cell of the cell's volume, up to the boundary.
    const double expected = *d->volume->cell_volume() / std::pow(d->s_step, 3);
    EXPECT_NEAR(representatives / expected, 1.0, 0.03);

    // Rebuilds the mask before marking, 0 inside the cell and 1 outside. Both constructions change
    // their argument in place, so the fast one needs its own clone.
    Grid3<std::int8_t> inside(d->d);
    for (std::size_t i = 0; i < inside.size(); ++i)
      inside[i] = d->volume->is_inside(d->discrete_to_continuous(inside.point(i))) ? 0 : 1;
    Grid3<std::int8_t> fast = inside.clone();
    cavity::mark_translation_vectors(fast, d->combined_translation_vectors);
    naive_marking(inside, d->combined_translation_vectors);
    EXPECT_TRUE(std::equal(fast.data(), fast.data() + fast.size(), inside.data()));
  }
}

// The step 50 / 252 divides the edge exactly, so the count of representatives must be exactly 252
// cubed, with no tolerance for the boundary.
TEST(Discretization, CommensurateCubeTilesExactly) {
  const auto d = discretize("CUB 50", 256);
  EXPECT_EQ(d->d, (cavity::GridDims{256, 256, 256}));
  EXPECT_EQ(d->translation_vectors[0], (GridPoint{252, 0, 0}));
  std::size_t representatives = 0;
  for (std::size_t i = 0; i < d->grid.size(); ++i) representatives += d->grid[i] == 0;
  EXPECT_EQ(representatives, std::size_t{252} * 252 * 252);
}

TEST(Discretization, RepresentativeOfFarPoints) {
  const auto d = discretize("TRI 10 0 0 3 9 0 2 1.5 8.5", 40);
  for (const GridPoint p : {GridPoint{20, 20, 20}, GridPoint{1, 2, 3}, GridPoint{38, 1, 30}}) {
    const GridPoint rep = d->get_equivalent_point_in_volume(p);
    ASSERT_EQ(d->grid(rep), 0);
    // Several cell lengths away: lattice steps towards the grid first.
    const auto& t = d->translation_vectors;
    // The coefficients 3, -2 and 4 exceed the -1 to 1 range of the combined vectors, so one table
    // lookup cannot bring this point back. A shift by whole lattice vectors must not change the
    // representative.
    const GridPoint far = p + 3 * t[0] - 2 * t[1] + 4 * t[2];
    EXPECT_EQ(d->get_equivalent_point_in_volume(far), rep);
  }
}

TEST(Discretization, ContinuousAndDiscreteConversions) {
  const auto d = discretize("CUB 10", 64);  // step 1/6, grid from -5.25
  // Nearest index, halves up: -5.25 + 1.5 steps lies half way between 1 and 2.
  EXPECT_EQ(d->continuous_to_discrete(core::Vec3(-5.25 + 1.5 / 6.0, -5.25, 5.25)), (GridPoint{2, 0, 63}));
  // A scalar is a length, so no grid origin is involved: 0.5 * 6 = 3. The second argument is the
  // power of the step, so an area of 1/36 gives 1, and 216 volume units give 216 / 6^3 = 1.
  EXPECT_EQ(d->continuous_to_discrete(0.5), 3);
  EXPECT_EQ(d->continuous_to_discrete(1.0 / 36.0, 2), 1);
  EXPECT_NEAR(d->discrete_to_continuous(216.0, 3), 1.0, 1e-12);
  // A point outside the cell moved in: rounded (halves to even), replaced by its
  // representative, remainder added back.
  const GridPoint outside{1, 30, 30};
  // Makes sure that the chosen point is not a representative already, since the move tested below
  // would then be no move at all. The vector (60, 0, 0) takes index 1 to 61.
  ASSERT_NE(d->grid(outside), 0);
  const GridPoint rep = d->get_equivalent_point_in_volume(outside);
  EXPECT_EQ(rep, (GridPoint{61, 30, 30}));
  // 1.25 rounds to 1 (outside), 30.5 to the even 30.
  const core::Vec3 moved = d->discrete_to_continuous(core::Vec3(1.25, 30.5, 30), true);
  const core::Vec3 expected = d->discrete_to_continuous(core::Vec3(61.25, 30.5, 30));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(moved[k], expected[k], 1e-12);
}

TEST(Discretization, RefusesUnusableInput) {
  EXPECT_THROW(discretize("CUB 10", 5), core::ValueError);
  EXPECT_THROW(discretize("CUB 10", -64), core::ValueError);
  EXPECT_THROW(discretize("NON", 64), core::ValueError);
  EXPECT_THROW(Discretization(nullptr, 64), core::ValueError);
  // EXPECT_THROW does not look at the message, hence the explicit catch. FAIL keeps the test from
  // passing when nothing is thrown.
  try {
    discretize("CUB 10", 4);
    FAIL();
  } catch (const core::ValueError& e) {
    EXPECT_STREQ(e.what(), "The cavity resolution must be at least 6 (got 4).");
  }
}

TEST(AtomDiscretization, PositionsAndRadiiInSortedOrder) {
  core::Positions p(3, 3);
  p << 0, 0, 0, 1, 1, 1, -2, 0, 0;
  core::Atoms atoms(p, std::map<std::string, double>{{"Si", 2.0}, {"O", 1.5}}, {"O", "Si", "O"}, "CUB 10");
  const auto d = discretize("CUB 10", 64);
  const cavity::AtomDiscretization a(atoms, *d);
  // Si first (larger radius), then the two O in file order.
  ASSERT_EQ(a.discrete_positions.size(), 3u);
  EXPECT_EQ(a.discrete_positions[0], (GridPoint{38, 38, 38}));  // (1 + 5.25) * 6 + 0.5
  EXPECT_EQ(a.discrete_positions[1], (GridPoint{32, 32, 32}));
  EXPECT_EQ(a.discrete_positions[2], (GridPoint{20, 32, 32}));
  // Radii in steps, one entry for each distinct value: 2.0 * 6 = 12 and 1.5 * 6 = 9. The indices
  // below follow the sorted atoms, so the two O atoms share entry 1.
  EXPECT_EQ(a.sorted_discrete_radii, (std::vector<int>{12, 9}));
  EXPECT_EQ(a.radii_as_indices, (std::vector<int>{0, 1, 1}));
}

TEST(AtomDiscretization, RefusesRadiiThatAreNotPositiveNumbers) {
  const auto d = discretize("CUB 10", 64);
  core::Positions p(1, 3);
  p << 0, 0, 0;
  // The atoms are built outside the expectation, so the refusal has to come from
  // AtomDiscretization and not from the Atoms constructor.
  for (const double r : {0.0, -1.0, std::numeric_limits<double>::infinity()}) {
    core::Atoms atoms(p, r, {"Si"}, "CUB 10");
    EXPECT_THROW(cavity::AtomDiscretization(atoms, *d), core::ValueError) << r;
  }
}
