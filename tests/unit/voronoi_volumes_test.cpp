// Radical Voronoi volumes: a simple cubic lattice splits the cell evenly, the
// volumes of any structure add up to the cell volume, a skewed description of
// a lattice gives the same volumes as its orthorhombic one, larger radii take
// more space; the errors.
#include "computation/voronoi_volumes.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <numeric>
#include <random>

#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::computation {
namespace {

using test::rows;

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// n random atoms (Si and O in turn) at fractional positions of `lattice`.
core::Atoms random_atoms(const core::Mat3& lattice, int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<std::array<double, 3>> p;
  std::vector<std::string> e;
  for (int i = 0; i < n; ++i) {
    const core::Vec3 x = lattice * core::Vec3(u(rng), u(rng), u(rng));
    p.push_back({x.x(), x.y(), x.z()});
    e.push_back(i % 3 == 0 ? "Si" : "O");
  }
  const std::string cell = fmt::format("TRI {} {} {} {} {} {} {} {} {}", lattice(0, 0), lattice(1, 0), lattice(2, 0),
                                       lattice(0, 1), lattice(1, 1), lattice(2, 1), lattice(0, 2), lattice(1, 2),
                                       lattice(2, 2));
  return core::Atoms(rows(p), 1.0, e, std::string_view(cell));
}

TEST(VoronoiVolumes, SimpleCubicLatticeSplitsEvenly) {
  // 3 x 3 x 3 points 2 A apart in a cube of 6 A: every cell is a 2 A cube,
  // whatever the (equal) radius.
  std::vector<std::array<double, 3>> p;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      for (int k = 0; k < 3; ++k) p.push_back({2.0 * i + 0.3, 2.0 * j, 2.0 * k - 0.7});
  const core::Atoms atoms(rows(p), 1.0, std::vector<std::string>(p.size(), "Ar"), std::string_view("CUB 6"));
  const auto v = voronoi_volumes(atoms);
  EXPECT_NEAR(v.cell_volume, 216.0, 1e-9);
  for (double x : v.volumes) EXPECT_NEAR(x, 8.0, 1e-9);
  ASSERT_EQ(v.elements.size(), 1u);
  EXPECT_EQ(v.elements[0].atoms, 27);
  EXPECT_NEAR(v.elements[0].mean, 8.0, 1e-9);
  EXPECT_NEAR(v.elements[0].stddev, 0.0, 1e-9);
}

TEST(VoronoiVolumes, TwoAtomsOnALineSplitAtThePowerPlane) {
  // Two atoms 3 A apart along x in an orthorhombic 6 x 4 x 5 cell: the radical
  // planes sit at t = (d^2 + r1^2 - r2^2) / (2 d) from atom 1 on both sides
  // (images 3 A away each way), so atom 1 owns a slab 2 t thick.
  const core::Atoms atoms(rows({{0, 0, 0}, {3, 0, 0}}), 1.0, std::vector<std::string>{"Si", "O"},
                          std::string_view("ORT 6 4 5"));
  VoronoiSettings settings;
  settings.radii = {{"Si", 1.2}, {"O", 0.6}};
  const auto v = voronoi_volumes(atoms, settings);
  const double t = (9.0 + 1.44 - 0.36) / 6.0;
  EXPECT_NEAR(v.volumes[0], 2 * t * 20, 1e-9);
  EXPECT_NEAR(v.volumes[1], (6 - 2 * t) * 20, 1e-9);
  EXPECT_EQ(v.radii, (std::vector<double>{1.2, 0.6}));
}

TEST(VoronoiVolumes, SumToTheCellVolume) {
  core::Mat3 orthorhombic = core::Vec3(9.0, 11.0, 10.0).asDiagonal();
  core::Mat3 skewed;
  skewed << 10.0, 3.5, -2.0,  //
      0.5, 9.0, 1.5,          //
      -1.0, 0.8, 11.0;
  for (const core::Mat3& lattice : {orthorhombic, skewed}) {
    const core::Atoms atoms = random_atoms(lattice, 150, 7);
    for (const bool equal : {true, false}) {
      VoronoiSettings settings;
      if (!equal) settings.radii = {{"Si", 1.4}, {"O", 0.5}};
      const auto v = voronoi_volumes(atoms, settings);
      const double cell = std::abs(lattice.determinant());
      EXPECT_NEAR(v.cell_volume, cell, 1e-9 * cell);
      EXPECT_NEAR(sum(v.volumes), cell, 1e-9 * cell);
      for (double x : v.volumes) EXPECT_GE(x, 0.0);
    }
  }
}

TEST(VoronoiVolumes, SkewedDescriptionOfTheSameLattice) {
  // b' = b + 2a and c' = c - a + b span the same lattice as a, b, c: the same
  // points get the same cells.
  const core::Mat3 box = core::Vec3(8.0, 9.0, 10.0).asDiagonal();
  core::Mat3 sheared = box;
  sheared.col(1) += 2 * box.col(0);
  sheared.col(2) += -box.col(0) + box.col(1);
  const core::Atoms straight = random_atoms(box, 80, 3);
  core::Positions p = straight.positions;
  const std::string cell = fmt::format("TRI {} {} {} {} {} {} {} {} {}", sheared(0, 0), sheared(1, 0), sheared(2, 0),
                                       sheared(0, 1), sheared(1, 1), sheared(2, 1), sheared(0, 2), sheared(1, 2),
                                       sheared(2, 2));
  const core::Atoms skewed(p, 1.0, straight.elements, std::string_view(cell));
  VoronoiSettings settings;
  settings.radii = {{"Si", 1.1}, {"O", 0.7}};
  const auto a = voronoi_volumes(straight, settings);
  const auto b = voronoi_volumes(skewed, settings);
  ASSERT_EQ(a.volumes.size(), b.volumes.size());
  for (std::size_t i = 0; i < a.volumes.size(); ++i) EXPECT_NEAR(a.volumes[i], b.volumes[i], 1e-8) << i;
}

TEST(VoronoiVolumes, TruncatedOctahedronCell) {
  // A truncated cube of edge 8 repeats at half its body diagonal: its points
  // p and the points p + (4, 4, 4) in the full cube describe the same
  // structure, so every point gets the same cell in both.
  const double a = 8.0;
  const core::Atoms base = random_atoms(core::Vec3(a, a, a).asDiagonal(), 30, 5);
  auto cell = std::make_shared<core::CubicVolume>(a);
  cell->truncated = true;
  core::Positions inside(base.number, 3);
  core::Positions doubled(2 * base.number, 3);
  std::vector<std::string> elements = base.elements;
  elements.insert(elements.end(), base.elements.begin(), base.elements.end());
  for (int i = 0; i < base.number; ++i) {
    // A point inside the truncated octahedron |x|+|y|+|z| <= 1.5 a/2 (centred).
    core::Vec3 p = base.positions.row(i).transpose();
    p = p.array() - a * (p.array() / a).round();
    if (std::abs(p.x()) + std::abs(p.y()) + std::abs(p.z()) > 0.75 * a)
      p -= (a / 2) * core::Vec3(p.x() > 0 ? 1 : -1, p.y() > 0 ? 1 : -1, p.z() > 0 ? 1 : -1);
    inside.row(i) = p.transpose();
    doubled.row(i) = p.transpose();
    doubled.row(i + base.number) = (p + core::Vec3(a / 2, a / 2, a / 2)).transpose();
  }
  const core::Atoms truncated(inside, 1.0, base.elements, core::CellPtr(cell));
  const core::Atoms cube(doubled, 1.0, elements, std::string_view("CUB 8"));
  VoronoiSettings settings;
  settings.radii = {{"Si", 1.2}, {"O", 0.6}};
  const auto t = voronoi_volumes(truncated, settings);
  const auto c = voronoi_volumes(cube, settings);
  EXPECT_NEAR(t.cell_volume, a * a * a / 2, 1e-9);
  EXPECT_NEAR(sum(t.volumes), a * a * a / 2, 1e-9);
  for (int i = 0; i < base.number; ++i) {
    const auto k = static_cast<std::size_t>(i);
    EXPECT_NEAR(t.volumes[k], c.volumes[k], 1e-8) << i;
    EXPECT_NEAR(t.volumes[k], c.volumes[k + static_cast<std::size_t>(base.number)], 1e-8) << i;
  }
}

TEST(VoronoiVolumes, LargerRadiusTakesMoreSpace) {
  const core::Atoms atoms = random_atoms(core::Vec3(10.0, 10.0, 10.0).asDiagonal(), 60, 11);
  VoronoiSettings small, large;
  small.radii = {{"Si", 0.5}, {"O", 0.5}};
  large.radii = {{"Si", 1.5}, {"O", 0.5}};
  const auto a = voronoi_volumes(atoms, small);
  const auto b = voronoi_volumes(atoms, large);
  EXPECT_GT(b.elements[1].mean, a.elements[1].mean);  // symbols by element number: O, Si
  EXPECT_EQ(b.elements[1].element, "Si");
  // Unlisted elements take their covalent radius.
  VoronoiSettings only_si;
  only_si.radii = {{"Si", 2.0}};
  const auto c = voronoi_volumes(atoms, only_si);
  EXPECT_DOUBLE_EQ(c.radii[1], 0.66);
}

TEST(VoronoiVolumes, Errors) {
  const core::Atoms no_cell = test::tetrahedron(core::Vec3(0, 0, 0), "NONE");
  EXPECT_THROW(voronoi_volumes(no_cell), core::ValueError);
  const core::Atoms atoms = test::tetrahedron(core::Vec3(1, 1, 1), "CUB 10");
  VoronoiSettings absent;
  absent.radii = {{"Ge", 1.0}};
  EXPECT_THROW(voronoi_volumes(atoms, absent), core::KeyError);
  VoronoiSettings negative;
  negative.radii = {{"O", -1.0}};
  EXPECT_THROW(voronoi_volumes(atoms, negative), core::ValueError);
  // Two atoms at one point: with equal radii neither gets a cell; with unequal
  // radii the larger one takes it all, which is a valid tessellation.
  const core::Atoms twins(rows({{1, 1, 1}, {1, 1, 1}, {3, 3, 3}}), 1.0, std::vector<std::string>{"Si", "O", "O"},
                          std::string_view("CUB 6"));
  VoronoiSettings equal;
  equal.radii = {{"Si", 1.0}, {"O", 1.0}};
  EXPECT_THROW(voronoi_volumes(twins, equal), core::ValueError);
  const auto unequal = voronoi_volumes(twins);
  EXPECT_EQ(unequal.volumes[1], 0.0);
  EXPECT_NEAR(unequal.volumes[0] + unequal.volumes[2], 216.0, 1e-9);
}

}  // namespace
}  // namespace vitrel::computation
