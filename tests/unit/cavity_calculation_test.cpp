#include "computation/cavity/cavity_calculation.hpp"

#include <cmath>
#include <numeric>
#include <set>

#include <gtest/gtest.h>

#include "cavity_test_support.hpp"
#include "computation/cavity/cavity_records.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "test_support.hpp"

using namespace vitrel;
using namespace vitrel::cavity;

namespace {

struct Frame {
  std::shared_ptr<core::Atoms> atoms;
  std::shared_ptr<const Discretization> disc;
  std::shared_ptr<const AtomDiscretization> atom_disc;
};

Frame frame_of(std::shared_ptr<core::Atoms> atoms, int resolution) {
  Frame f{std::move(atoms), nullptr, nullptr};
  f.disc = std::make_shared<const Discretization>(f.atoms->volume, resolution);
  f.atom_disc = std::make_shared<const AtomDiscretization>(*f.atoms, *f.disc);
  return f;
}

std::shared_ptr<core::Atoms> atoms_at(const std::string& cell, const std::vector<core::Vec3>& positions,
                                      double radius) {
  core::Positions p(static_cast<Eigen::Index>(positions.size()), 3);
  for (std::size_t i = 0; i < positions.size(); ++i) p.row(static_cast<Eigen::Index>(i)) = positions[i].transpose();
  return std::make_shared<core::Atoms>(p, radius, std::vector<std::string>(positions.size(), "Ar"), cell);
}

double sum(const std::vector<double>& v) { return std::accumulate(v.begin(), v.end(), 0.0); }

// Repeats a structure 2 x 2 x 2 times.
std::shared_ptr<core::Atoms> replica(const core::Atoms& unit) {
  const core::Mat3& m = unit.volume->parallelepiped()->Minv;
  core::Positions p(unit.number * 8, 3);
  Eigen::Index k = 0;
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j)
      for (int l = 0; l < 2; ++l)
        for (int a = 0; a < unit.number; ++a)
          p.row(k++) = unit.positions.row(a) + (m.col(0) * i + m.col(1) * j + m.col(2) * l).transpose();
  const auto* cube = unit.volume->parallelepiped();
  return std::make_shared<core::Atoms>(p, unit.radii()[0], std::vector<std::string>(p.rows(), "Ar"),
                                       fmt::format("CUB {}", 2 * cube->a));
}

}  // namespace

TEST(DomainCalculation, NoFreePointGivesEmptyResults) {
  // Cube of edge 4 with one atom of radius 4: every point is inside its sphere.
  const Frame f = frame_of(atoms_at("CUB 4", {{0, 0, 0}}, 4.0), 20);
  DomainCalculation domains(f.disc, f.atom_disc);
  EXPECT_EQ(domains.number(), 0u);
  EXPECT_TRUE(domains.domain_volumes.empty());
  EXPECT_TRUE(domains.critical_domains.empty());
  EXPECT_TRUE(domains.triangles().empty());
  EXPECT_EQ(domains.shapes.mass_centers.rows(), 0);
  for (const bool surface : {true, false}) {
    CavityCalculation cavities(domains, {surface, true, false});
    EXPECT_TRUE(cavities.multicavities.empty());
    EXPECT_TRUE(cavities.cavity_volumes.empty());
  }
}

TEST(DomainCalculation, SingleFreePointIsACriticalDomain) {
  // One atom in a cube of edge 2 at resolution 16 (step 1/6, 12 points per
  // edge): with discrete radius 10, only the grid point 6 steps from the atom
  // and from its images on every axis stays free (108 > 100 squared steps).
  const Frame f = frame_of(atoms_at("CUB 2", {{1, 1, 1}}, 1.65), 16);
  ASSERT_NEAR(f.disc->s_step, 1.0 / 6.0, 1e-15);
  ASSERT_EQ(f.atom_disc->sorted_discrete_radii.front(), 10);
  DomainCalculation domains(f.disc, f.atom_disc);
  ASSERT_EQ(domains.number(), 1u);
  const double step = 1.0 / 6.0;
  EXPECT_EQ(domains.centers[0], (GridPoint{8, 8, 8}));
  EXPECT_NEAR(domains.domain_volumes[0], std::pow(step, 3), 1e-15);
  EXPECT_EQ(domains.critical_domains, (std::vector<std::int64_t>{0}));
  EXPECT_NEAR(domains.characteristic_radii[0], std::cbrt(3 * std::pow(step, 3) / (4 * std::acos(-1.0))), 1e-15);
  // The surface is where the distance to the spheres is zero: 0.39 steps out
  // at the point (sqrt(108) - 10), -0.15 at its axis neighbours (sqrt(97) - 10),
  // both kept in 1/127 steps; the diagonal neighbours lie farther in. So each
  // of the eight cubes around the point holds one triangle through the axis
  // crossings at t: an octahedron of area 4 sqrt(3) t^2 (in steps^2).
  const auto kept = [](double v) { return std::round(127 * v); };
  const double t = kept(std::sqrt(108.0) - 10) / (kept(std::sqrt(108.0) - 10) - kept(std::sqrt(97.0) - 10));
  EXPECT_NEAR(domains.domain_surface_areas[0], 4 * std::sqrt(3.0) * t * t * step * step, 1e-12);
  EXPECT_EQ(domains.domain_triangles[0].triangle_count(), 8u);
  EXPECT_EQ(domains.shapes.squared_gyration_radii, (std::vector<double>{0.0}));
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(domains.shapes.mass_centers(0, k), step / 2, 1e-12);
}

TEST(Multicavities, TouchingCavitiesAreGroupedInOrderOfTheirLargestMember) {
  EXPECT_EQ(group_multicavities(4, {{0, 2}, {1, 3}}), (std::vector<std::vector<std::int32_t>>{{0, 2}, {1, 3}}));
  EXPECT_EQ(group_multicavities(4, {{2, 3}}), (std::vector<std::vector<std::int32_t>>{{0}, {1}, {2, 3}}));
  EXPECT_EQ(group_multicavities(5, {{0, 4}, {1, 2}, {2, 3}}),
            (std::vector<std::vector<std::int32_t>>{{1, 2, 3}, {0, 4}}));
  EXPECT_TRUE(group_multicavities(0, {}).empty());
}

// Domains, cavities and their records on a random structure: five domain
// cavities in three multicavities keep five radii but three volumes, surfaces
// and triangle sets; without gyration parameters the shape fields are absent.
TEST(CavityCalculation, MulticavitiesAndAbsentShapes) {
  const Frame f = frame_of(test::random_atoms("CUB 10", 85, 1.8, 21), 32);
  DomainCalculation domains(f.disc, f.atom_disc);
  ASSERT_GT(domains.number(), 3u);
  for (const bool surface : {true, false}) {
    SCOPED_TRACE(surface);
    CavityCalculation plain(domains, {surface, false, false});
    const std::size_t n = domains.number(), m = plain.multicavities.size();
    EXPECT_EQ(plain.characteristic_radii.size(), n);
    EXPECT_EQ(plain.cavity_volumes.size(), n);
    EXPECT_EQ(plain.multicavity_volumes.size(), m);
    EXPECT_EQ(plain.cavity_surface_areas.size(), m);
    EXPECT_EQ(plain.triangles().size(), m);
    EXPECT_NEAR(sum(plain.multicavity_volumes), sum(plain.cavity_volumes), 1e-9);
    EXPECT_FALSE(plain.shapes);
    EXPECT_FALSE(plain.cyclic_area_indices);
    const core::Cavities record = make_cavities(plain);
    EXPECT_EQ(record.number, static_cast<int>(m));
    EXPECT_FALSE(record.mass_centers);
    EXPECT_FALSE(record.asphericities);
    EXPECT_EQ(record.characteristic_radii->size(), n);
    if (surface) {
      // Surface-based cavities hold their domains.
      for (std::size_t i = 0; i < n; ++i) EXPECT_GE(plain.cavity_volumes[i], domains.domain_volumes[i]);
    }
    CavityCalculation shaped(domains, {surface, true, false});
    ASSERT_TRUE(shaped.shapes);
    EXPECT_EQ(shaped.shapes->squared_gyration_radii.size(), m);
    EXPECT_EQ(shaped.multicavities, plain.multicavities);
    EXPECT_EQ(shaped.cavity_volumes, plain.cavity_volumes);
  }
}

// Cavities that touch only across the periodic boundary are one multicavity,
// and its shape is that of all its points as one unfolded piece: here checked
// against a plain breadth-first unfolding of the cavity points.
TEST(CavityCalculation, CavitiesTouchingOnlyAcrossTheBoundaryPairUp) {
  // Two frames where it happens: surface-based cavities of one, centre-based
  // cavities of the other (there in a multicavity of finite extent).
  struct Case {
    int atoms;
    unsigned seed;
    bool surface;
  };
  for (const Case c : {Case{120, 6, true}, Case{170, 4, false}}) {
    const bool surface = c.surface;
    SCOPED_TRACE(surface ? "surface-based" : "centre-based");
    const Frame f = frame_of(test::random_atoms("CUB 10", c.atoms, 1.8, c.seed), 32);
    DomainCalculation domains(f.disc, f.atom_disc);
    CavityCalculation cavities(domains, {surface, true, false});
    const auto& g = cavities.grid3;
    const Discretization& d = *f.disc;
    // Touching pairs inside the grid alone, and with the boundary.
    std::set<std::pair<int, int>> inside, all;
    for (std::size_t i = 0; i < g.size(); ++i) {
      if (d.grid[i] != 0 || g[i] >= 0) continue;
      for (int dx = -1; dx <= 1; ++dx)
        for (int dy = -1; dy <= 1; ++dy)
          for (int dz = -1; dz <= 1; ++dz) {
            const GridPoint q = g.point(i) + GridPoint{dx, dy, dz};
            const std::int32_t other = g(test::representative(d, q));
            if (other >= 0 || other == g[i]) continue;
            const std::pair<int, int> pair{std::min(-g[i] - 1, -other - 1), std::max(-g[i] - 1, -other - 1)};
            all.insert(pair);
            if (d.grid(q) == 0) inside.insert(pair);
          }
    }
    std::size_t across_only = 0;
    for (const auto& pair : all) across_only += inside.count(pair) == 0;
    ASSERT_GT(across_only, 0u) << "the fixture should have cavities touching only across the boundary";
    std::set<std::size_t> across_multicavities;
    for (const auto& [a, b] : all) {
      const auto& groups = cavities.multicavities;
      const auto with_a = std::find_if(groups.begin(), groups.end(),
                                       [a = a](const auto& m) { return std::find(m.begin(), m.end(), a) != m.end(); });
      ASSERT_NE(with_a, groups.end());
      EXPECT_NE(std::find(with_a->begin(), with_a->end(), b), with_a->end());
      if (inside.count({a, b}) == 0) across_multicavities.insert(static_cast<std::size_t>(with_a - groups.begin()));
    }
    // Shapes: one per multicavity, each that of the unfolded union.
    ASSERT_TRUE(cavities.shapes);
    ASSERT_EQ(cavities.shapes->squared_gyration_radii.size(), cavities.multicavities.size());
    const auto oracle = test::label_components(g, d, [](std::int32_t v) { return v < 0; });
    std::size_t compared = 0;
    for (std::size_t m = 0; m < cavities.multicavities.size(); ++m) {
      std::vector<GridPoint> points;
      int component = -1;
      bool single = true;
      for (std::size_t i = 0; i < g.size(); ++i) {
        if (d.grid[i] != 0 || g[i] >= 0) continue;
        const auto& members = cavities.multicavities[m];
        if (std::find(members.begin(), members.end(), -g[i] - 1) == members.end()) continue;
        if (component < 0) component = oracle.component[i];
        single = single && oracle.component[i] == component;
        points.push_back(g.point(i) + oracle.offset[i]);
      }
      if (!single || oracle.cyclic[static_cast<std::size_t>(component)]) continue;  // only one-piece, finite ones
      core::Positions p(static_cast<Eigen::Index>(points.size()), 3);
      for (std::size_t k = 0; k < points.size(); ++k)
        p.row(static_cast<Eigen::Index>(k)) << points[k].x, points[k].y, points[k].z;
      const auto expected = calculate_gyration_tensor_parameters(p);
      const double step2 = d.s_step * d.s_step;
      EXPECT_NEAR(cavities.shapes->squared_gyration_radii[m], expected.squared_gyration_radius * step2, 1e-9);
      EXPECT_NEAR(cavities.shapes->asphericities[m], expected.asphericity, 1e-9);
      const core::Vec3 centre = d.discrete_to_continuous(expected.mean, true);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(cavities.shapes->mass_centers(static_cast<Eigen::Index>(m), k), centre[k], 1e-9);
      compared += across_multicavities.count(m);
    }
    if (!surface) {
      EXPECT_GT(compared, 0u) << "no finite multicavity touching across the boundary was compared";
    }
  }
}

// A 2 x 2 x 2 replica at the resolution that keeps the step length has eight
// times the domains and volumes when no domain wraps onto itself.
TEST(CavityCalculation, ReplicaHasEightTimesTheDomainsAndVolumes) {
  const auto unit = test::random_atoms("CUB 10", 150, 1.8, 21);
  const Frame small = frame_of(unit, 32);
  const Frame large = frame_of(replica(*unit), 2 * (32 - 4) + 4);
  ASSERT_NEAR(large.disc->s_step, small.disc->s_step, 1e-15);
  DomainCalculation a(small.disc, small.atom_disc), b(large.disc, large.atom_disc);
  ASSERT_TRUE(a.cyclic_area_indices.empty());
  ASSERT_GT(a.number(), 5u);
  EXPECT_EQ(b.number(), 8 * a.number());
  EXPECT_NEAR(sum(b.domain_volumes), 8 * sum(a.domain_volumes), 1e-9);
  // Surface-based cavities depend on the domains only. (Centre-based ones depend
  // on which of several equally distant points each copy takes as its centre.)
  for (const bool surface : {true}) {
    CavityCalculation ca(a, {surface, false, false}), cb(b, {surface, false, false});
    EXPECT_NEAR(sum(cb.cavity_volumes), 8 * sum(ca.cavity_volumes), 1e-9);
  }
}

// The a-SiO2 sample at resolution 256 with cutoff 2.8 A for every atom: an
// independent periodic-grid computation finds 433 domains holding 0.554 % of
// the cell.
TEST(DomainCalculation, SilicaSampleKnownAnswer) {
  auto reader = core::File::open(test::sample_data("a-SiO2_8268_mbuild.xyz").string());
  auto atoms = std::make_shared<core::Atoms>(reader->getatoms(0));
  atoms->set_radii(2.8);
  const Frame f = frame_of(atoms, 256);
  DomainCalculation domains(f.disc, f.atom_disc);
  EXPECT_EQ(domains.number(), 433u);
  const double percent = 100 * sum(domains.domain_volumes) / *atoms->volume->cell_volume();
  EXPECT_NEAR(percent, 0.554, 0.0005);
}

TEST(FakeDomainCalculation, CentreBasedCavitiesFromStoredDomains) {
  const Frame f = frame_of(test::random_atoms("ORT 9 11 8", 70, 1.9, 5), 32);
  DomainCalculation domains(f.disc, f.atom_disc);
  core::Results results("", 0, 32, f.atoms, make_domains(domains));
  const FakeDomainCalculation fake(f.disc, f.atom_disc, results);
  CavityCalculation from_fake(fake, {false, true, false});
  CavityCalculation from_real(domains, {false, true, false});
  EXPECT_EQ(from_fake.multicavities, from_real.multicavities);
  EXPECT_EQ(from_fake.cavity_volumes, from_real.cavity_volumes);
  EXPECT_TRUE(
      std::equal(from_fake.grid3.data(), from_fake.grid3.data() + from_fake.grid3.size(), from_real.grid3.data()));
  EXPECT_THROW(CavityCalculation(fake, {true, false, false}), core::ValueError);
}

// 16-bit marks must give the very cavities of 32-bit ones: same grid values,
// volumes, groups and every triangle; with shapes the wide grid stays.
TEST(CavityCalculation, CompactMarksEqualWideOnes) {
  const Frame f = frame_of(test::random_atoms("ORT 9 11 8", 70, 1.9, 5), 40);
  struct Case {
    bool surface, gyration;
  };
  for (const Case c : {Case{true, false}, Case{false, false}, Case{true, true}, Case{false, true}}) {
    SCOPED_TRACE(::testing::Message() << "surface " << c.surface << ", gyration " << c.gyration);
    const auto run = [&](bool compact) {
      DomainCalculation domains(f.disc, f.atom_disc);
      CavityOptions options;
      options.use_surface_points = c.surface;
      options.gyration_tensor_parameters = c.gyration;
      options.take_domain_grid = true;
      options.compact_grid = compact;
      return CavityCalculation(domains, options);
    };
    const CavityCalculation wide = run(false), compact = run(true);
    ASSERT_GT(wide.cavity_volumes.size(), 3u);  // several marks
    EXPECT_TRUE(wide.compact_grid3.empty());
    ASSERT_EQ(compact.compact_grid3.empty(), c.gyration);
    ASSERT_EQ(compact.grid3.empty(), !c.gyration);
    if (!c.gyration) {
      ASSERT_EQ(compact.compact_grid3.size(), wide.grid3.size());
      EXPECT_TRUE(std::equal(wide.grid3.data(), wide.grid3.data() + wide.grid3.size(), compact.compact_grid3.data()));
    }
    EXPECT_EQ(compact.multicavities, wide.multicavities);
    EXPECT_EQ(compact.cavity_volumes, wide.cavity_volumes);
    EXPECT_EQ(compact.cavity_surface_areas, wide.cavity_surface_areas);
    ASSERT_EQ(compact.cavity_triangles.size(), wide.cavity_triangles.size());
    for (std::size_t m = 0; m < wide.cavity_triangles.size(); ++m)
      EXPECT_EQ(compact.cavity_triangles[m].values, wide.cavity_triangles[m].values) << "multicavity " << m;
    EXPECT_EQ(compact.shapes.has_value(), c.gyration);
  }
}

TEST(CavityCalculation, StopsWhenAsked) {
  struct StopAtSplit : util::Progress {
    void step(const std::string& text) override {
      if (text == "Splitting the grid") request_stop();
    }
  } progress;
  const Frame f = frame_of(test::random_atoms("CUB 10", 85, 1.8, 21), 32);
  EXPECT_THROW(DomainCalculation(f.disc, f.atom_disc, progress), util::Cancelled);
}
