// The path a ring is drawn along: unwrapped across the periodic boundary.
#include "gui/view3d/ring_path.hpp"

#include <cmath>
#include <numbers>

#include <gtest/gtest.h>

#include "computation/ring.hpp"
#include "computation/rings.hpp"
#include "core/atoms.hpp"
#include "core/bonds.hpp"
#include "core/cell.hpp"
#include "core/file.hpp"
#include "core/io/input_file.hpp"
#include "core/minimum_image.hpp"
#include "test_support.hpp"

namespace vitrel::gui {
namespace {

// Si atoms on a regular polygon of edge 2 A in the xy plane around `centre`,
// wrapped into a cube of edge `edge` (cell -edge/2 ... edge/2).
core::Atoms polygon(int corners, const core::Vec3& centre, double edge) {
  const double radius = 2.0 / (2.0 * std::sin(std::numbers::pi / corners));
  core::Positions p(corners, 3);
  for (int k = 0; k < corners; ++k) {
    const double phi = 2.0 * std::numbers::pi * k / corners;
    core::Vec3 v = centre + core::Vec3(radius * std::cos(phi), radius * std::sin(phi), 0.0);
    for (int c = 0; c < 3; ++c) v[c] -= edge * std::floor(v[c] / edge + 0.5);
    p.row(k) = v.transpose();
  }
  return core::Atoms(p, {}, std::vector<std::string>(corners, "Si"), "CUB " + std::to_string(edge));
}

TEST(RingPath, RingCutByTheBoundaryIsDrawnWhole) {
  // A hexagon centred on the cell face x = 10: every step a 2 A bond, and the
  // path closes on its first atom.
  const core::Atoms cut = polygon(6, {10.0, 1.0, 0.0}, 20.0);
  ASSERT_GT(cut.positions.col(0).maxCoeff() - cut.positions.col(0).minCoeff(), 15);  // stored wrapped
  const RingPath path = ring_path(cut, {0, 1, 2, 3, 4, 5});
  EXPECT_TRUE(path.closed);
  ASSERT_EQ(path.points.size(), 7u);
  EXPECT_LT((path.points[0] - Eigen::Vector3d(cut.positions.row(0).transpose())).norm(), 1e-12);
  for (std::size_t k = 0; k + 1 < path.points.size(); ++k)
    EXPECT_NEAR((path.points[k + 1] - path.points[k]).norm(), 2.0, 1e-9);
}

TEST(RingPath, RingWindingAroundTheCellStaysOpen) {
  // -2, 0, 2 along x in a cube of 6: the last bond reaches the image of the
  // first atom one cell further.
  core::Positions chain(3, 3);
  chain << -2, 0, 0, 0, 0, 0, 2, 0, 0;
  const core::Atoms wound(chain, {}, {"Si", "Si", "Si"}, "CUB 6.0");
  const RingPath open = ring_path(wound, {0, 1, 2});
  EXPECT_FALSE(open.closed);
  EXPECT_LT((open.points.back() - Eigen::Vector3d(4, 0, 0)).norm(), 1e-9);
  // Indices outside the structure are left out.
  EXPECT_EQ(ring_path(wound, {0, 7, 1}).points.size(), 3u);
}

}  // namespace
}  // namespace vitrel::gui

namespace vitrel::gui {
namespace {

// The quartz unit cell is narrower than its bonds: its rings run through
// several images of one atom. A stored ring keeps its atoms only; the bond
// entries found again must be those the search walked (same length, a closed
// path of Si-O steps, the same shape), where the nearest images give another
// shape.
TEST(RingPath, UnitCellRingsFollowTheirBondsThroughTheImages) {
  const core::Atoms unit = core::File::open(test::test_data("alpha_quartz.cif").string())->getatoms();
  ASSERT_TRUE(core::bonds_span_images(unit));
  computation::RINGs search(unit);
  computation::RingOptions options;
  options.cutoff_size = 12;
  const auto& rings = search.calculate(computation::RingType::PRIMITIVE, options);
  ASSERT_FALSE(rings.empty());
  const auto& bonds = *unit.bonds();
  auto bond_length = [&](int i, int j, const core::Shift& s) {
    for (std::size_t e = 0; e < bonds[i].size(); ++e)
      if (bonds[i][e] == j && unit.shifts()[i][e] == s) return unit.lengths()[i][e];
    return -1.0;
  };
  bool nearest_image_wrong = false;
  for (const auto& found : rings) {
    ASSERT_TRUE(found.image_shifts);
    const auto recovered = computation::closing_shifts(unit, found.indexes);
    ASSERT_TRUE(recovered);
    double searched = 0, again = 0;
    const std::size_t n = found.indexes.size();
    for (std::size_t k = 0; k < n; ++k) {
      const int i = found.indexes[k], j = found.indexes[(k + 1) % n];
      searched += bond_length(i, j, (*found.image_shifts)[k]);
      again += bond_length(i, j, (*recovered)[k]);
    }
    EXPECT_NEAR(again, searched, 1e-9);

    const RingPath path = ring_path(unit, found.indexes);
    EXPECT_TRUE(path.closed);
    ASSERT_EQ(path.points.size(), n + 1);
    double drawn = 0;
    for (std::size_t k = 0; k < n; ++k) drawn += (path.points[k + 1] - path.points[k]).norm();
    EXPECT_NEAR(drawn, searched, 1e-9);

    computation::Ring searched_ring = found, stored(unit, found.indexes);
    stored.image_shifts = recovered;
    EXPECT_NEAR(stored.roundness(), searched_ring.roundness(), 1e-9);

    // Without the bonds found again a stored ring is folded to the images
    // nearest its first atom, which a ring wider than half the cell is not.
    computation::Ring bare(unit, found.indexes);
    if (std::abs(bare.roundness() - searched_ring.roundness()) > 1e-6) nearest_image_wrong = true;
  }
  EXPECT_TRUE(nearest_image_wrong);
}

}  // namespace
}  // namespace vitrel::gui
