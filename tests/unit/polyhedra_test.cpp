// Polyhedra and the tetrahedral order q: q = 1 for a regular tetrahedron
// wherever it sits (also across the boundary of a non-orthogonal cell), -3 for
// four corners in one direction, absent for five corners; no polyhedra without
// a grid; the tetrahedral-order record and its checks.
#include "computation/polyhedra.hpp"

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::computation {
namespace {

using test::rows;
using test::tetrahedron;

TEST(OrderParameter, KnownShapes) {
  const auto d = test::tetrahedron_directions();
  struct Case {
    const char* what;
    std::vector<core::Vec3> corners;
    double q;
  };
  const core::Vec3 x(1, 0, 0), y(0, 1, 0), z(0, 0, 1);
  // Square planar: four 90 degree pairs (cos 0) and two 180 degree pairs (cos -1):
  // 1 - 3/8 (4 * 1/9 + 2 * 4/9) = 1 - 3/8 * 4/3 = 0.5.
  // Four corners in one direction: six pairs of cos 1: 1 - 3/8 * 6 * 16/9 = -3.
  for (const Case& c : {Case{"regular", {d[0], d[1], d[2], d[3]}, 1.0},
                        Case{"regular, unequal lengths", {2 * d[0], d[1], 0.5 * d[2], 3 * d[3]}, 1.0},
                        Case{"square planar", {x, y, -x, -y}, 0.5},
                        Case{"all in one direction", {x, x, 2 * x, x}, -3.0}}) {
    EXPECT_NEAR(order_parameter(c.corners), c.q, 1e-12) << c.what;
    Polyhedra p(core::Vec3(1, 2, 3), {});
    for (const auto& v : c.corners) p.arounds.push_back(p.center + v);
    EXPECT_EQ(p.q, 0.0);
    p.calc_order();
    EXPECT_NEAR(p.q, c.q, 1e-12) << c.what;
  }
}

TEST(Polyhedra, TetrahedronAnywhereHasQOne) {
  const double a = 4.9;
  const std::string trigonal = "TRI 14.7 0 0 " + std::to_string(-1.5 * a) + " " +
                               std::to_string(1.5 * a * std::sqrt(3.0)) + " 0 0 0 10.8";
  for (const core::Vec3& centre : {core::Vec3(0.3, 0.2, 0.1), core::Vec3(0.75 * a + 0.1, 0.75 * a * std::sqrt(3.0), 5.4),
                                   core::Vec3(0.1, 0.2, 0.05)}) {
    const core::Atoms atoms = tetrahedron(centre, trigonal);
    const auto list = polyhedra(atoms, "Si", "O", 2.0);
    ASSERT_EQ(list.size(), 1u);
    const Polyhedron& p = list[0];
    EXPECT_EQ(p.center, 0);
    ASSERT_EQ(p.neighbors.size(), 4u);
    for (const auto& v : p.vectors) EXPECT_NEAR(v.norm(), 1.6, 1e-9);
    ASSERT_TRUE(p.q());
    EXPECT_NEAR(*p.q(), 1.0, 1e-12);
  }
}

TEST(Polyhedra, FiveCornersIsNoTetrahedron) {
  // A regular tetrahedron plus a fifth O within rmax: q absent and not counted.
  core::Atoms base = tetrahedron({0, 0, 0}, "CUB 20.0");
  core::Positions p(6, 3);
  p.topRows(5) = base.positions;
  p.row(5) << 0.0, 0.0, -1.9;
  const core::Atoms atoms(p, 1.0, {"Si", "O", "O", "O", "O", "O"}, std::string_view("CUB 20.0"));
  const auto list = polyhedra(atoms, "Si", "O", 2.0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].neighbors.size(), 5u);
  EXPECT_EQ(list[0].neighbors.back(), 5);  // the farthest comes last
  EXPECT_FALSE(list[0].q());
  const auto group = tetrahedral_order(atoms, {{"Si", "O", "2.0", 2.0}});
  ASSERT_EQ(group.list_q.size(), 1u);
  EXPECT_TRUE(group.list_q[0].empty());
  EXPECT_EQ(tetrahedra_count_message(group.list_cc_dist[0], 0), "Number of tetrahedra (Si-O4): 0");
  // With a smaller rmax the fifth O drops out and the tetrahedron counts.
  const auto tight = tetrahedral_order(atoms, {{"si", "o", "", 1.7}});
  EXPECT_EQ(tight.list_idx_center, (std::vector<std::vector<std::int64_t>>{{0}}));
  EXPECT_NEAR(tight.list_q[0][0], 1.0, 1e-12);
  EXPECT_EQ(tight.list_cc_dist[0].center, "Si");          // the structure's spelling
  EXPECT_EQ(tight.list_cc_dist[0].distance_text, "1.7");  // the number's shortest text
}

TEST(Polyhedra, CentreWithoutCornersAndStructuresWithoutGrid) {
  const core::Atoms lonely(rows({{0, 0, 0}, {5, 0, 0}}), 1.0, {"Si", "O"}, std::string_view("CUB 20.0"));
  const auto list = polyhedra(lonely, "Si", "O", 2.0);
  ASSERT_EQ(list.size(), 1u);
  EXPECT_TRUE(list[0].neighbors.empty());
  EXPECT_TRUE(polyhedra(tetrahedron({0, 0, 0}, "NONE"), "Si", "O", 2.0).empty());
}

TEST(Polyhedra, BadPairsAreRefusedBeforeAnyWork) {
  const core::Atoms atoms = tetrahedron({0, 0, 0}, "CUB 20.0");
  EXPECT_THROW(tetrahedral_order(atoms, {{"Si", "O", "2", 2.0}, {"Ge", "O", "2", 2.0}}), core::KeyError);
  EXPECT_THROW(tetrahedral_order(atoms, {{"Si", "O", "0", 0.0}}), core::ValueError);
  EXPECT_THROW(tetrahedral_order(atoms, {{"Si", "O", "-2", -2.0}}), core::ValueError);
  EXPECT_THROW(polyhedra(atoms, "Si", "O", std::nan("")), core::ValueError);
}

TEST(Polyhedra, StopRequestedThrowsCancelled) {
  const core::Atoms atoms = tetrahedron({0, 0, 0}, "CUB 20.0");
  util::Progress stopped;
  stopped.request_stop();
  EXPECT_THROW(polyhedra(atoms, "Si", "O", 2.0, stopped), util::Cancelled);
  EXPECT_THROW(tetrahedral_order(atoms, {{"Si", "O", "2", 2.0}}, stopped), util::Cancelled);
  // Watched but not stopped: the same polyhedra as without watching.
  util::Progress watched;
  EXPECT_EQ(tetrahedral_order(atoms, {{"Si", "O", "2", 2.0}}, watched).list_q,
            tetrahedral_order(atoms, {{"Si", "O", "2", 2.0}}).list_q);
}

}  // namespace
}  // namespace vitrel::computation
