// Coordination polyhedra as one mesh: hull facets of known solids (volume and
// area by the divergence theorem, so an inward or doubled facet shows), and
// the records of a small structure.
#include "gui/view3d/polyhedron_mesh.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "util/progress.hpp"

namespace vitrel::gui {
namespace {

struct Solid {
  const char* name;
  std::vector<core::Vec3> corners;
  std::size_t triangles;
  double volume, area;
};

// Volume (outward facets: positive) and area of a closed triangle mesh.
std::pair<double, double> volume_and_area(const std::vector<core::Vec3>& p, const std::vector<std::array<int, 3>>& f) {
  double volume = 0, area = 0;
  for (const auto& t : f) {
    volume += p[t[0]].dot(p[t[1]].cross(p[t[2]])) / 6.0;
    area += (p[t[1]] - p[t[0]]).cross(p[t[2]] - p[t[0]]).norm() / 2.0;
  }
  return {volume, area};
}

TEST(PolyhedronMesh, HullsOfKnownSolidsAreClosedOutwardAndTriangulatedOnce) {
  const double s = std::sqrt(2.0);
  const std::vector<Solid> solids{
      // A regular tetrahedron of edge 2 sqrt 2 (alternate cube corners): V = a^3/(6 sqrt 2), A = sqrt3 a^2.
      {"tetrahedron", {{1, 1, 1}, {1, -1, -1}, {-1, 1, -1}, {-1, -1, 1}}, 4, 8.0 / 3.0, std::sqrt(3.0) * 8},
      // A regular octahedron of edge sqrt 2: V = sqrt2/3 a^3, A = 2 sqrt3 a^2.
      {"octahedron", {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}}, 8, s / 3 * s * s * s,
       2 * std::sqrt(3.0) * 2},
      // A cube of edge 2 with its four-cornered faces: two triangles each, not four.
      {"cube", {{-1, -1, -1}, {1, -1, -1}, {-1, 1, -1}, {1, 1, -1}, {-1, -1, 1}, {1, -1, 1}, {-1, 1, 1}, {1, 1, 1}}, 12,
       8, 24},
      // A square pyramid (apex above a 2 x 2 base at height 1): V = 4/3, A = 4 + 4 sqrt2.
      {"square pyramid", {{-1, -1, 0}, {1, -1, 0}, {1, 1, 0}, {-1, 1, 0}, {0, 0, 1}}, 6, 4.0 / 3.0, 4 + 4 * s},
  };
  for (const auto& solid : solids) {
    SCOPED_TRACE(solid.name);
    // Shifted and shuffled: the answer may not depend on where or in which order.
    std::vector<core::Vec3> points;
    for (std::size_t k = 0; k < solid.corners.size(); ++k)
      points.push_back(solid.corners[(k * 3) % solid.corners.size()] + core::Vec3(5, -2, 7));
    if (solid.corners.size() % 3 == 0) points = solid.corners;  // (k*3) would repeat corners
    const auto facets = hull_facets(points);
    EXPECT_EQ(facets.size(), solid.triangles);
    std::vector<core::Vec3> centred = points;
    core::Vec3 mean = core::Vec3::Zero();
    for (const auto& p : points) mean += p;
    mean /= static_cast<double>(points.size());
    for (auto& p : centred) p -= mean;
    const auto [volume, area] = volume_and_area(centred, facets);
    EXPECT_NEAR(volume, solid.volume, 1e-9);
    EXPECT_NEAR(area, solid.area, 1e-9);
  }
}

TEST(PolyhedronMesh, TooFewOrFlatCornersHaveNoHull) {
  EXPECT_TRUE(hull_facets({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}).empty());
  EXPECT_TRUE(hull_facets({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}, {0.5, 0.3, 0}}).empty());
  EXPECT_TRUE(hull_facets({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {3, 3, 3}}).empty());
}

// A Si with four O corners (a tetrahedron), a Si with four coplanar O (flat:
// recorded, not drawn) and a Si with three O (no polyhedron).
TEST(PolyhedronMesh, RecordsEveryCentreWithFourCornersAndDrawsTheSolidOnes) {
  core::Positions p(14, 3);
  p << 0, 0, 0, 1, 1, 1, 1, -1, -1, -1, 1, -1, -1, -1, 1,  // tetrahedral Si 0
      10, 0, 0, 11, 0, 0, 9, 0, 0, 10, 1, 0, 10, -1, 0,    // square planar Si 5
      20, 0, 0, 21, 0, 0, 20, 1, 0, 20, 0, 1;              // three-fold Si 10
  std::vector<std::string> elements(14, "O");
  elements[0] = elements[5] = elements[10] = "Si";
  const core::Atoms atoms(p, {}, elements, "CUB 60");
  core::BondList bonds(14);
  for (int centre : {0, 5})
    for (int k = 1; k <= 4; ++k) bonds[centre].push_back(centre + k);
  for (int k = 11; k <= 13; ++k) bonds[10].push_back(k);

  const PolyhedronMesh mesh = polyhedron_mesh(atoms, bonds, {"Si-O"});
  ASSERT_EQ(mesh.records.size(), 2u);
  EXPECT_EQ(mesh.records[0], (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(mesh.records[1], (std::vector<int>{5, 6, 7, 8, 9}));
  EXPECT_NEAR(mesh.q[0], 1.0, 1e-12);  // a regular tetrahedron
  ASSERT_EQ(mesh.first_triangle, (std::vector<std::size_t>{0, 4, 4}));
  EXPECT_EQ(mesh.drawn(), 1u);
  EXPECT_EQ(mesh.vertices.size(), 4u);

  util::Progress stopped;
  stopped.request_stop();
  EXPECT_THROW(polyhedron_mesh(atoms, bonds, {"Si-O"}, stopped), util::Cancelled);
}

}  // namespace
}  // namespace vitrel::gui
