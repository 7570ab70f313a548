// Pore analysis on solids carved by hand: a simple cubic lattice of spheres
// that leave no gap (spacing 1 A, radius 0.9 A), with a straight channel, a
// closed pocket or spherical voids cut out. The expected sizes come from the
// atoms left (nearest surface to the axis or the void centre), the split from
// measuring each cut alone.
#include "computation/cavity/pores.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

#include "core/errors.hpp"
#include "local_fixtures.hpp"

namespace vitrel::cavity {
namespace {

using core::Vec3;

constexpr int edge = 16;        // cell edge (A) and lattice points per edge
constexpr double radius = 0.9;  // > sqrt(3) / 2: the lattice alone leaves no free point

// The lattice without the points `removed` says so of.
core::Atoms carved(const std::function<bool(const Vec3&)>& removed) {
  std::vector<std::array<double, 3>> p;
  for (int i = 0; i < edge; ++i)
    for (int j = 0; j < edge; ++j)
      for (int k = 0; k < edge; ++k)
        if (!removed(Vec3(i, j, k))) p.push_back({double(i), double(j), double(k)});
  return core::Atoms(test::rows(p), radius, std::vector<std::string>(p.size(), "Ar"),
                     std::string_view("CUB 16"));
}

// Smallest gap between the atoms and a set of points given by `distance`.
double nearest_surface(const core::Atoms& atoms, const std::function<double(const Vec3&)>& distance) {
  double best = 1e300;
  for (int i = 0; i < atoms.number; ++i) best = std::min(best, distance(atoms.positions.row(i).transpose()) - radius);
  return best;
}

// Along x through y = z = 8.5 (between four lattice rows, on grid points of
// every resolution that divides 16 A into quarters).
double from_axis(const Vec3& x) { return std::hypot(x.y() - 8.5, x.z() - 8.5); }
double from(const Vec3& centre, const Vec3& x) {
  Vec3 d = x - centre;
  for (int k = 0; k < 3; ++k) d[k] -= edge * std::round(d[k] / edge);
  return d.norm();
}

const Vec3 pocket_centre(4.5, 4.5, 12.5);
bool in_channel(const Vec3& x) { return from_axis(x) < 2.0; }
bool in_pocket(const Vec3& x) { return from(pocket_centre, x) < 2.2; }

PoreSettings probe(double r, int resolution = 64) {
  PoreSettings s;
  s.probe_radius = r;
  s.resolution = resolution;
  s.radii = radius;
  s.surface_samples = 10;
  return s;
}

TEST(Pores, ChannelIsAccessiblePocketIsNot) {
  const auto channel = pore_analysis(carved(in_channel), probe(0.3));
  const auto pocket = pore_analysis(carved(in_pocket), probe(0.3));
  const auto both = pore_analysis(carved([](const Vec3& x) { return in_channel(x) || in_pocket(x); }), probe(0.3));

  ASSERT_GT(channel.probe_centre_volume, 10.0);
  ASSERT_GT(pocket.probe_centre_volume, 1.0);
  EXPECT_EQ(channel.non_accessible_volume, 0.0);
  EXPECT_EQ(pocket.accessible_volume, 0.0);
  // Far apart, the two cuts do not change each other's distances.
  EXPECT_DOUBLE_EQ(both.accessible_volume, channel.probe_centre_volume);
  EXPECT_DOUBLE_EQ(both.non_accessible_volume, pocket.probe_centre_volume);
  EXPECT_EQ(both.percolates, (std::vector<std::int64_t>{1, 0, 0}));
  EXPECT_EQ(pocket.percolates, (std::vector<std::int64_t>{0, 0, 0}));
  EXPECT_GT(both.accessible_surface_area, 0.0);
  EXPECT_NEAR(both.accessible_surface_area, channel.accessible_surface_area, 1e-9);
  EXPECT_NEAR(both.non_accessible_surface_area, pocket.accessible_surface_area + pocket.non_accessible_surface_area,
              1e-9);
  // Every probe centre lies in some probe sphere; the probe spheres reach beyond.
  EXPECT_GT(both.probe_occupiable_volume, both.probe_centre_volume);
  EXPECT_LE(both.probe_occupiable_volume, both.free_volume);
}

TEST(Pores, ProbeWiderThanTheChannelFindsOnlyThePocket) {
  const auto atoms = carved([](const Vec3& x) { return in_channel(x) || in_pocket(x); });
  const double channel_radius = nearest_surface(atoms, from_axis);
  const double pocket_radius = nearest_surface(atoms, [](const Vec3& x) { return from(pocket_centre, x); });
  ASSERT_LT(channel_radius + 0.1, pocket_radius);
  // Coarse: in so dense a packing a wide probe reaches many grown spheres.
  const auto wide = pore_analysis(atoms, probe(0.5 * (channel_radius + pocket_radius), 40));
  EXPECT_EQ(wide.accessible_volume, 0.0);
  EXPECT_GT(wide.non_accessible_volume, 0.0);
  EXPECT_EQ(wide.accessible_surface_area, 0.0);
  EXPECT_EQ(wide.percolates, (std::vector<std::int64_t>{0, 0, 0}));
}

TEST(Pores, LargestFreeSphereOfAStraightChannelIsItsDiameter) {
  const auto atoms = carved(in_channel);
  const double diameter = 2 * nearest_surface(atoms, from_axis);
  for (const int resolution : {64, 128}) {
    SCOPED_TRACE(resolution);
    const auto r = pore_analysis(atoms, probe(0.0, resolution));
    EXPECT_NEAR(r.largest_free_sphere, diameter, 1e-5);
    EXPECT_NEAR(r.largest_free_sphere_axes[0], diameter, 1e-5);
    EXPECT_EQ(r.largest_free_sphere_axes[1], 0.0);
    EXPECT_EQ(r.largest_free_sphere_axes[2], 0.0);
    // The widest spot of the channel lies midway between lattice planes.
    EXPECT_GT(r.largest_included_sphere, diameter);
  }
  // Off the grid points the path strays from the axis by up to half a cell
  // diagonal, narrowing the sphere by at most twice that.
  const auto coarse = pore_analysis(atoms, probe(0.0, 50));
  EXPECT_LT(coarse.largest_free_sphere, diameter);
  EXPECT_GT(coarse.largest_free_sphere, diameter - std::sqrt(3.0) * 16.0 / 50);
}

TEST(Pores, TwoSphericalVoidsPeakAtTheirDiameters) {
  const Vec3 small(4.5, 4.5, 4.5), large(12.5, 12.5, 12.5);
  const auto atoms = carved([&](const Vec3& x) { return from(small, x) < 2.0 || from(large, x) < 3.2; });
  const double d_small = 2 * nearest_surface(atoms, [&](const Vec3& x) { return from(small, x); });
  const double d_large = 2 * nearest_surface(atoms, [&](const Vec3& x) { return from(large, x); });
  ASSERT_GT(d_large - d_small, 1.0);
  // At 0.125 A: coarser grids leave a skin of tiny spheres along the atoms.
  const auto r = pore_analysis(atoms, probe(0.0, 128));
  EXPECT_NEAR(r.largest_included_sphere, d_large, 1e-5);
  // A grid whose points miss the void centres (0.32 A steps) still finds the sphere.
  EXPECT_NEAR(pore_analysis(atoms, probe(0.0, 50)).largest_included_sphere, d_large, 1e-4);
  EXPECT_NEAR(r.largest_free_sphere, 0.0, 1e-12);  // closed voids
  const auto& edges = r.psd_edges;
  const auto& volumes = r.psd_volumes;
  ASSERT_EQ(edges.size(), volumes.size() + 1);
  const auto bin_of = [&](double d) {
    return static_cast<std::size_t>(std::upper_bound(edges.begin(), edges.end(), d) - edges.begin()) - 1;
  };
  const std::size_t b_small = bin_of(d_small), b_large = bin_of(d_large);
  // The two largest bins are the voids' diameters; nothing is wider than the large void.
  std::vector<std::size_t> bins(volumes.size());
  for (std::size_t b = 0; b < bins.size(); ++b) bins[b] = b;
  std::sort(bins.begin(), bins.end(), [&](auto a, auto b) { return volumes[a] > volumes[b]; });
  EXPECT_EQ(std::min(bins[0], bins[1]), b_small);
  EXPECT_EQ(std::max(bins[0], bins[1]), b_large);
  EXPECT_EQ(volumes.size(), b_large + 1);
  // Each peak holds at least the void's inscribed ball (less a grid margin).
  const auto ball = [](double d) { return 4.0 / 3.0 * M_PI * std::pow(d / 2, 3); };
  EXPECT_GT(volumes[b_small], 0.85 * ball(d_small));
  EXPECT_GT(volumes[b_large], 0.85 * ball(d_large));
  double total = 0;
  for (const double v : volumes) total += v;
  EXPECT_NEAR(total, r.free_volume, 1e-9 * r.free_volume);
}

// Two overlapping atoms: a probe cannot reach the groove around their neck.
// The unreached volume is integrated here over the meridian plane of the
// pair, where the probe centres nearest to a point are its projections onto
// the two grown circles or their crossing point.
TEST(Pores, ProbeSpheresLeaveTheGrooveOfADimer) {
  const double r = 1.0, half = 0.9, reach = 1.5, grown = r + reach;
  // 8 A apart, the images' grown spheres stay clear of the pair's.
  const std::vector<std::array<double, 3>> p = {{4 - half, 4, 4}, {4 + half, 4, 4}};
  const core::Atoms dimer(test::rows(p), r, {"Ar", "Ar"}, std::string_view("CUB 8"));
  auto settings = probe(reach, 80);
  settings.radii = r;
  const auto result = pore_analysis(dimer, settings);

  const double cusp = std::sqrt(grown * grown - half * half);
  const auto outside = [](double z, double rho, double centre, double radius) {
    return std::hypot(z - centre, rho) >= radius;
  };
  double unreached = 0;
  const double step = 0.002;
  for (double z = -2 + step / 2; z < 2; z += step)
    for (double rho = step / 2; rho < 3; rho += step) {
      if (!outside(z, rho, -half, r) || !outside(z, rho, half, r)) continue;  // inside an atom
      bool reached = std::hypot(z, rho - cusp) <= reach;
      for (const double c : {-half, half}) {
        const double d = std::hypot(z - c, rho);
        const double pz = c + (z - c) * grown / d, prho = rho * grown / d;
        if (outside(pz, prho, -c, grown) && grown - d <= reach) reached = true;
      }
      if (!reached) unreached += 2 * M_PI * rho * step * step;
    }
  ASSERT_GT(unreached, 0.2);
  const double lens = M_PI * (4 * r + 2 * half) * std::pow(2 * r - 2 * half, 2) / 12;
  EXPECT_NEAR(result.free_volume, 512 - (8.0 / 3 * M_PI - lens), 0.2);
  // Some 300 grid points of 0.1 A: counting them is good to a few per cent.
  EXPECT_NEAR(result.free_volume - result.probe_occupiable_volume, unreached, 0.05 * unreached);
}

TEST(Pores, SkewedDescriptionOfTheCellMeasuresTheSame) {
  // The same lattice with b' = a + b: a grid along skewed axes, the same pores.
  const auto square = carved([](const Vec3& x) { return in_channel(x) || in_pocket(x); });
  const core::Atoms skewed(square.positions, radius, square.elements,
                           std::string_view("TRI 16 0 0 16 16 0 0 0 16"));
  // At 64 the square grid sits on the lattice's symmetry points, which biases
  // the free volume near the atoms by 5 %; at 128 both are within 1 % of convergence.
  const auto a = pore_analysis(square, probe(0.3, 128));
  const auto b = pore_analysis(skewed, probe(0.3, 90));
  EXPECT_NEAR(b.cell_volume, a.cell_volume, 1e-9 * a.cell_volume);
  EXPECT_NEAR(b.accessible_volume, a.accessible_volume, 0.02 * a.accessible_volume);
  EXPECT_NEAR(b.non_accessible_volume, a.non_accessible_volume, 0.05 * a.non_accessible_volume);
  EXPECT_NEAR(b.probe_occupiable_volume, a.probe_occupiable_volume, 0.02 * a.probe_occupiable_volume);
  EXPECT_NEAR(b.accessible_surface_area, a.accessible_surface_area, 0.02 * a.accessible_surface_area);
  // The channel runs along a in both; b' winds along a and b, so only a percolates.
  EXPECT_EQ(b.percolates, (std::vector<std::int64_t>{1, 0, 0}));
  // The square grid has a point on the pocket's centre, the skewed one misses
  // it and finds the sphere off the grid.
  EXPECT_NEAR(b.largest_included_sphere, a.largest_included_sphere, 1e-4);
  const auto peak = [](const core::PoresGroup& r) {
    const auto top = std::max_element(r.psd_volumes.begin(), r.psd_volumes.end()) - r.psd_volumes.begin();
    return r.psd_edges[static_cast<std::size_t>(top)];
  };
  EXPECT_NEAR(peak(b), peak(a), 0.11);
}

TEST(Pores, RefusesInputItCannotMeasure) {
  const auto atoms = carved(in_channel);
  struct Case {
    const char* what;
    std::function<void()> run;
    const char* message;
  };
  const auto with = [&](auto change) {
    return [&atoms, change] {
      auto s = probe(0.5);
      change(s);
      pore_analysis(atoms, s);
    };
  };
  const Case cases[] = {
      {"negative probe", with([](PoreSettings& s) { s.probe_radius = -0.1; }),
       "The probe radius must be a number >= 0 (A), not -0.1."},
      {"coarse grid", with([](PoreSettings& s) { s.resolution = 3; }),
       "The pore grid resolution must be 4 ... 2048 points along the longest axis, not 3."},
      {"zero bins", with([](PoreSettings& s) { s.bin_width = 0; }),
       "The pore-size bin width must be a number > 0 (A), not 0.0."},
      {"radius of no element", with([](PoreSettings& s) { s.radii = std::map<std::string, double>{{"Si", 1.0}}; }),
       "No cutoff radius for element 'Ar'."},
      {"no cell",
       [] {
         const core::Atoms loose(test::rows({{0, 0, 0}}), 1.0, {"Ar"}, std::make_shared<core::NonVolume>());
         pore_analysis(loose, probe(0.5));
       },
       "Pore analysis needs a periodic cell with lattice vectors (the structure has none)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.run();
      ADD_FAILURE() << "no error";
    } catch (const std::exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

}  // namespace
}  // namespace vitrel::cavity
