// The ring record: closure and boundary crossing from the bond shifts, shape
// measures from the singular values of the centred ring atoms.
#include "computation/ring.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/errors.hpp"

namespace vitrel::computation {
namespace {

using core::Atoms;
using core::Positions;

// Si atoms (Si-Si bonds up to 2 x 1.11 A) on a regular polygon of edge 2 A in
// the xy plane around `centre`, inside a cube of edge `edge` (cell -edge/2 ... edge/2).
Atoms polygon(int corners, const core::Vec3& centre, double edge = 20.0) {
  const double radius = 2.0 / (2.0 * std::sin(std::numbers::pi / corners));
  Positions p(corners, 3);
  for (int k = 0; k < corners; ++k) {
    const double phi = 2.0 * std::numbers::pi * k / corners;
    p.row(k) = (centre + core::Vec3(radius * std::cos(phi), radius * std::sin(phi), 0.0)).transpose();
  }
  return Atoms(p, {}, std::vector<std::string>(corners, "Si"), "CUB " + std::to_string(edge));
}

std::vector<int> around(int n) {
  std::vector<int> v(n);
  for (int k = 0; k < n; ++k) v[k] = k;
  return v;
}

TEST(Ring, ElementAccessSizeAndText) {
  Atoms atoms = polygon(3, {0, 0, 0});
  const Ring ring(atoms, {0, 2, 1});
  EXPECT_EQ(ring.number(), 3);
  EXPECT_EQ(ring[1], 2);
  EXPECT_THROW(ring[3], core::IndexError);
  EXPECT_EQ(ring.to_string(), "[0, 2, 1]");
}

TEST(Ring, RegularHexagonIsRoundAndFlat) {
  Atoms atoms = polygon(6, {1.0, -2.0, 3.0});
  Ring ring(atoms, around(6));
  EXPECT_NEAR(ring.roundness(), 1.0, 1e-12);
  EXPECT_NEAR(ring.roughness(), 0.0, 1e-12);
  // Points at radius 2 around the centre: sigma_1^2 = sigma_2^2 = 6 * 4 / 2.
  EXPECT_NEAR((*ring.ellipsoid_lengths)[0], std::sqrt(12.0), 1e-12);
  EXPECT_TRUE(ring.close());
  EXPECT_FALSE(ring.over_boundary());
}

TEST(Ring, TriangleHasNoThirdAxis) {
  Atoms atoms = polygon(3, {0, 0, 0});
  Ring ring(atoms, around(3));
  ring.calc_svd();
  EXPECT_NEAR((*ring.ellipsoid_lengths)[2], 0.0, 1e-12);
  EXPECT_NEAR(ring.roughness(), 0.0, 1e-12);
  EXPECT_NEAR(ring.roundness(), 1.0, 1e-12);  // equilateral
}

// The same hexagon centred on the cell face x = 10: half of it is wrapped to the
// other side, its bonds cross the boundary, and its shape is unchanged.
TEST(Ring, RingAcrossTheBoundaryKeepsItsShapeAndCloses) {
  Atoms middle = polygon(6, {0, 0, 0});
  Atoms split = polygon(6, {10.0, 0, 0});
  ASSERT_GT(split.positions.col(0).maxCoeff() - split.positions.col(0).minCoeff(), 10.0);  // really split
  Ring a(middle, around(6)), b(split, around(6));
  a.calc_svd();
  b.calc_svd();
  for (int k = 0; k < 3; ++k) EXPECT_NEAR((*a.ellipsoid_lengths)[k], (*b.ellipsoid_lengths)[k], 1e-9);
  EXPECT_NEAR(b.roundness(), 1.0, 1e-9);
  EXPECT_TRUE(b.close());
  EXPECT_TRUE(b.over_boundary());
}

// Three atoms 2 A apart on a line in a 6 A cube: 0-1, 1-2 and 2-0 (through the
// boundary) are bonds, so 0-1-2 is a cycle of the graph that winds once
// through the cell (shift sum (1, 0, 0)): not closed in space.
TEST(Ring, RingWindingThroughTheCellIsNotClosed) {
  Positions p(3, 3);
  p << -2.0, 0, 0, 0, 0, 0, 2.0, 0, 0;
  Atoms atoms(p, {}, {"Si", "Si", "Si"}, "CUB 6.0");
  const Ring ring(atoms, {0, 1, 2});
  EXPECT_FALSE(ring.close());
  EXPECT_TRUE(ring.over_boundary());
}

TEST(Ring, AtomsNoLongerBondedFailOnClose) {
  Atoms atoms = polygon(6, {0, 0, 0});
  const Ring ring(atoms, around(6));
  ASSERT_TRUE(ring.close());
  atoms.set_bond_lengths(core::BondLengthMap{{{"Si", "Si"}, 1.5}});  // edge 2 A: no bonds any more
  EXPECT_THROW(ring.close(), core::ValueError);
  EXPECT_THROW(ring.over_boundary(), core::ValueError);
}

TEST(Ring, ShapeIsComputedOnceAndCached) {
  Atoms atoms = polygon(6, {0, 0, 0});
  Ring ring(atoms, around(6));
  const double roundness = ring.roundness();
  ring.ellipsoid_lengths = std::array<double, 3>{4.0, 1.0, 1.0};
  EXPECT_EQ(ring.roundness(), roundness);  // cached, not recomputed
  EXPECT_DOUBLE_EQ(ring.roughness(), 0.5);  // from the values present: 1 / sqrt(4 * 1)
}

TEST(Ring, ShapeNeedsLatticeVectors) {
  Positions p(3, 3);
  p << 0, 0, 0, 2, 0, 0, 1, 1.7, 0;
  Atoms atoms(p, {}, {"Si", "Si", "Si"}, core::CellPtr{});
  Ring ring(atoms, {0, 1, 2});
  EXPECT_THROW(ring.roundness(), core::ValueError);
}

}  // namespace
}  // namespace vitrel::computation
