#include "computation/cavity/grid_kernels.hpp"

#include <cmath>
#include <limits>
#include <map>
#include <random>
#include <set>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "cavity_test_support.hpp"
#include "computation/cavity/cavity_triangles.hpp"
#include "computation/cavity/distance_transform.hpp"
#include "computation/cavity/domain_calculation.hpp"
#include "computation/cavity/search_grid.hpp"

using namespace vitrel;
using namespace vitrel::cavity;
using vitrel::test::lattice_images;
using vitrel::test::periodic_squared_distance;
using vitrel::test::representative;

namespace {

// Holds the stages of one calculation together, in the order they are built: atoms, their cell on
// a grid, the atoms on that grid, and the domains between them. The shared pointers let the domain
// calculation and the tests use the same discretization.
struct Frame {
  std::shared_ptr<core::Atoms> atoms;
  std::shared_ptr<const Discretization> disc;
  std::shared_ptr<const AtomDiscretization> atom_disc;
  std::unique_ptr<DomainCalculation> domains;
};

// The seed fixes the random atoms, so a failure can be repeated with the same arguments.
Frame frame(const std::string& cell, int n, double radius, unsigned seed, int resolution) {
  Frame f;
  f.atoms = test::random_atoms(cell, n, radius, seed);
  f.disc = std::make_shared<const Discretization>(f.atoms->volume, resolution);
  f.atom_disc = std::make_shared<const AtomDiscretization>(*f.atoms, *f.disc);
  f.domains = std::make_unique<DomainCalculation>(f.disc, f.atom_disc);
  return f;
}

// The cavity marks by brute force: for each point inside the cell, the
// nearest atom and the nearest seed of every domain over periodic images.
Grid3<std::int32_t> brute_force_cavities(const Frame& f, const std::vector<std::vector<GridPoint>>& seeds,
                                         bool surface) {
  const Discretization& d = *f.disc;
  // One set of lattice images serves both the atom and the seed distances, so the two are compared
  // on equal terms.
  const auto images = lattice_images(d, 1);
  Grid3<std::int32_t> out(d.d, 0);
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (d.grid[i] != 0) continue;
    const GridPoint p = out.point(i);
    // For surface-based cavities a point already inside a domain keeps that domain's mark and is
    // not put to the distance contest.
    if (surface && f.domains->grid[i] < 0) {
      out[i] = f.domains->grid[i];
      continue;
    }
    std::int64_t atom = std::numeric_limits<std::int64_t>::max();
    for (const GridPoint& a : f.atom_disc->discrete_positions)
      atom = std::min(atom, periodic_squared_distance(p, a, images));
    // Starting from the atom distance means a seed must be strictly nearer than the nearest atom.
    // A tie with an atom leaves the point at 0, and a tie between seeds stays with the lower
    // domain index, since the domains are tried in ascending order.
    std::int64_t best = atom;
    int winner = -1;
    for (std::size_t k = 0; k < seeds.size(); ++k)
      for (const GridPoint& s : seeds[k]) {
        const std::int64_t d2 = periodic_squared_distance(p, s, images);
        if (d2 < best) best = d2, winner = static_cast<int>(k);
      }
    // Domain 0 becomes -1 and domain 2 becomes -3, which keeps 0 free to mean no cavity.
    if (winner >= 0) out[i] = -winner - 1;
  }
  return out;
}

// Collects the pairs of different marks that meet at a face, edge or corner, also across the
// periodic boundary. Marks are turned back into indices and stored lower first, so marks -3 and -1
// give the pair (0, 2) from whichever side they are met.
std::set<std::pair<int, int>> brute_force_touching(const Grid3<std::int32_t>& g, const Discretization& d) {
  std::set<std::pair<int, int>> pairs;
  for (std::size_t i = 0; i < g.size(); ++i) {
    if (d.grid[i] != 0 || g[i] >= 0) continue;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) {
          // A neighbour outside the cell is replaced by its equivalent inside, because only points
          // inside the cell carry marks. The zero step compares the point with itself and adds
          // nothing.
          const std::int32_t other = g(representative(d, g.point(i) + GridPoint{dx, dy, dz}));
          if (other < 0 && other != g[i])
            pairs.insert({std::min(-g[i] - 1, -other - 1), std::max(-g[i] - 1, -other - 1)});
        }
  }
  return pairs;
}

}  // namespace

TEST(SearchGrid, NearestAtomAndSeedEqualBruteForce) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> coordinate(0, 39);
  std::vector<GridPoint> atoms(30), seeds(50);
  std::vector<int> domains(50);
  for (auto& a : atoms) a = {coordinate(rng), coordinate(rng), coordinate(rng)};
  // The labels run 0 to 6 and repeat, so a domain has several scattered seeds and the returned
  // label cannot be mistaken for the seed's own index.
  for (std::size_t i = 0; i < seeds.size(); ++i)
    seeds[i] = {coordinate(rng), coordinate(rng), coordinate(rng)}, domains[i] = static_cast<int>(i % 7);
  const std::vector<GridPoint> translations{{0, 0, 0}, {36, 0, 0}, {-36, 0, 0}, {0, 0, 36}};
  // The cube size may change how the points are sorted into buckets but never the answer, so one
  // reference serves all three sizes.
  for (const int cube : {1, 3, 8}) {
    SearchGrid search(cube, {40, 40, 40});
    search.add_atoms(atoms, translations);
    search.add_domains(domains, seeds, translations);
    for (int n = 0; n < 300; ++n) {
      // x runs from -40 to 77 in steps of 3, while the search was built for 40 points per axis.
      const GridPoint p{coordinate(rng) * 3 - 40, coordinate(rng), coordinate(rng)};  // also far outside
      std::int64_t atom = std::numeric_limits<std::int64_t>::max();
      int atom_index = 0;
      for (std::size_t k = 0; k < atoms.size(); ++k)
        for (const auto& t : translations) {
          const auto d2 = squared_norm(p - atoms[k] - t);
          // The strict comparison keeps the first atom on a tie, so the search is expected to
          // return the lowest atom index among equally near ones.
          if (d2 < atom) atom = d2, atom_index = static_cast<int>(k);
        }
      // Pairs compare by distance first and label second, so among equally near seeds the smallest
      // domain label is expected.
      std::pair<std::int64_t, int> seed{std::numeric_limits<std::int64_t>::max(), 0};
      for (std::size_t k = 0; k < seeds.size(); ++k)
        for (const auto& t : translations) seed = std::min(seed, {squared_norm(p - seeds[k] - t), domains[k]});
      ASSERT_EQ(search.nearest_atom(p)->squared_distance, atom);
      EXPECT_EQ(search.nearest_atom(p)->label, atom_index);
      ASSERT_EQ(search.nearest_domain(p)->squared_distance, seed.first);
      EXPECT_EQ(search.nearest_domain(p)->label, seed.second);
    }
  }
}

TEST(DistanceTransform, EqualsBruteForceBelowTheCap) {
  std::mt19937 rng(5);
  const GridDims d{17, 11, 23};
  std::uniform_int_distribution<int> x(0, d[0] - 1), y(0, d[1] - 1), z(0, d[2] - 1);
  for (const auto& [features, parallel] : {std::pair{1, false}, {4, false}, {30, false}, {30, true}}) {
    SCOPED_TRACE(parallel ? "lines on all threads" : "serial");
    std::vector<GridPoint> points(static_cast<std::size_t>(features));
    for (auto& p : points) p = {x(rng), y(rng), z(rng)};
    std::vector<std::uint32_t> values(static_cast<std::size_t>(d[0] * d[1] * d[2]), distance_infinite);
    for (const auto& p : points) values[static_cast<std::size_t>((p.x * d[1] + p.y) * d[2] + p.z)] = 0;
    const std::uint32_t cap = 40;
    squared_distance_transform(values, d, cap, parallel);
    for (int a = 0; a < d[0]; ++a)
      for (int b = 0; b < d[1]; ++b)
        for (int c = 0; c < d[2]; ++c) {
          std::int64_t best = std::numeric_limits<std::int64_t>::max();
          for (const auto& p : points) best = std::min(best, squared_norm(GridPoint{a, b, c} - p));
          const std::uint32_t expected = best < cap ? static_cast<std::uint32_t>(best) : distance_infinite;
          ASSERT_EQ(values[static_cast<std::size_t>((a * d[1] + b) * d[2] + c)], expected);
        }
  }
}

// Both cavity kinds against the brute force, with the touching pairs, on a
// cubic and a triclinic cell.
TEST(MarkCavities, EqualsNearestSeedByBruteForce) {
  const char* cells[] = {"CUB 10", "TRI 10 0 0 3 9 0 2 1.5 8.5"};
  for (const char* cell : cells) {
    SCOPED_TRACE(cell);
    const Frame f = frame(cell, 90, 1.8, 11, 28);
    const DomainCalculation& dc = *f.domains;
    ASSERT_GT(dc.number(), 2u);
    for (const bool surface : {true, false}) {
      SCOPED_TRACE(surface ? "surface-based" : "centre-based");
      SeedList seeds;
      std::vector<std::vector<GridPoint>> plain(dc.number());
      for (std::size_t i = 0; i < dc.number(); ++i) {
        if (surface) {
          const auto cells_of = dc.surface_point_list.of(i);
          plain[i].assign(cells_of.begin(), cells_of.end());
          const auto begin = dc.surface_point_list.unfolded.begin();
          seeds.points.insert(seeds.points.end(), begin + dc.surface_point_list.offsets[i],
                              begin + dc.surface_point_list.offsets[i + 1]);
        } else {
          plain[i] = {dc.centers[i]};
          seeds.points.push_back(dc.centers[i]);
        }
        seeds.offsets.push_back(static_cast<std::int64_t>(seeds.points.size()));
      }
      const auto expected = brute_force_cavities(f, plain, surface);
      // Domains marked from candidate lists in order, or each alone with its
      // tiles' points racing on several threads (tiles of 4 points put many
      // seams through every domain): the same marks.
      struct Split {
        const char* name;
        MarkingLimits limits;
        int threads;
      };
      const Split splits[] = {{"default", {}, 4},
                              {"large domains, tiles of 4, 1 thread", {0, 4, 4}, 1},
                              {"large domains, tiles of 4, 4 threads", {0, 4, 4}, 4},
                              {"large domains, tiles of 192, 4 threads", {0, 192, 512}, 4}};
      Grid3<std::int32_t> grid;
      for (const Split& split : splits) {
        SCOPED_TRACE(split.name);
        grid = surface ? dc.grid.clone() : Grid3<std::int32_t>(f.disc->d, 0);
        tbb::task_arena(split.threads).execute([&] {
          mark_cavities(grid, seeds, *dc.atom_distances, *dc.atom_search, *f.disc, surface, util::no_progress(),
                        split.limits);
        });
        std::size_t marked = 0, differ = 0;
        for (std::size_t i = 0; i < grid.size(); ++i) {
          marked += grid[i] < 0;
          differ += grid[i] != expected[i];
        }
        EXPECT_EQ(differ, 0u);
        EXPECT_GT(marked, 0u);
      }
      const auto touching = cavity_intersections(grid, *f.disc);
      const std::set<std::pair<int, int>> found(touching.begin(), touching.end());
      EXPECT_EQ(found, brute_force_touching(grid, *f.disc));
      const auto counts = count_marks(grid, dc.number());
      for (std::size_t i = 0; i < dc.number(); ++i)
        EXPECT_EQ(counts[i], std::count(grid.data(), grid.data() + grid.size(), -static_cast<std::int32_t>(i) - 1));
    }
  }
}

// The domain centre is the domain point farthest from every atom.
TEST(DomainCenters, AreTheFarthestPointsFromTheAtoms) {
  const Frame f = frame("ORT 9 11 8", 60, 1.9, 4, 28);
  const auto images = lattice_images(*f.disc);
  const DomainCalculation& dc = *f.domains;
  for (std::size_t i = 0; i < dc.number(); ++i) {
    std::int64_t farthest = -1;
    // The largest distance to the nearest atom is searched over all cells of the domain, with no
    // use of the distances the calculation stored.
    for (const GridPoint& p : dc.areas.cells(i)) {
      std::int64_t nearest = std::numeric_limits<std::int64_t>::max();
      for (const GridPoint& a : f.atom_disc->discrete_positions)
        nearest = std::min(nearest, periodic_squared_distance(p, a, images));
      farthest = std::max(farthest, nearest);
    }
    std::int64_t at_centre = std::numeric_limits<std::int64_t>::max();
    for (const GridPoint& a : f.atom_disc->discrete_positions)
      at_centre = std::min(at_centre, periodic_squared_distance(dc.centers[i], a, images));
    // The distances are compared, not the points, because several points may be equally far from
    // the atoms and any of them would do.
    EXPECT_EQ(at_centre, farthest) << "domain " << i;
    EXPECT_EQ(dc.grid(dc.centers[i]), -static_cast<std::int32_t>(i) - 1);
  }
}

namespace {

// Closed, consistently oriented meshes: every edge is shared by exactly two
// triangles that run along it in opposite directions.
void expect_closed(const Mesh& mesh) {
  // Counts directed edges. Corners are keyed by coordinates rounded to 1e-6, so that the same
  // corner reached from two triangles matches despite rounding errors.
  std::map<std::pair<std::tuple<long, long, long>, std::tuple<long, long, long>>, int> edges;
  const std::size_t t = mesh.triangle_count();
  const auto corner = [&](std::size_t tri, int v) {
    // A triangle takes nine consecutive values, three coordinates for each of its three corners.
    const double* p = mesh.values.data() + tri * 9 + static_cast<std::size_t>(v) * 3;
    return std::tuple<long, long, long>{std::lround(p[0] * 1e6), std::lround(p[1] * 1e6), std::lround(p[2] * 1e6)};
  };
  for (std::size_t k = 0; k < t; ++k)
    for (int v = 0; v < 3; ++v) ++edges[{corner(k, v), corner(k, (v + 1) % 3)}];
  for (const auto& [edge, count] : edges) {
    EXPECT_EQ(count, 1) << "an edge run twice the same way";
    const auto reverse = edges.find({edge.second, edge.first});
    EXPECT_TRUE(reverse != edges.end() && reverse->second == 1) << "an open edge";
  }
}

}  // namespace

// The narrowing gives back the wide grid's pages slab by slab while it reads:
// a grid of several slabs checks that no value is lost at their seams.
TEST(Grid3, NarrowSignedMarksKeepsMarksAndTheSignOfPositives) {
  const GridDims d{3, 2053, 2741};  // 16.9 M points: more than one slab, odd rows
  Grid3<std::int32_t> wide(d);
  const auto value = [](std::size_t i) -> std::int32_t {
    switch (i % 7) {
      case 0: return 0;
      case 1: return 1;
      case 2: return 8268 + static_cast<std::int32_t>(i % 1000);  // an atom's label
      case 3: return std::numeric_limits<std::int32_t>::max();
      case 4: return -1;
      case 5: return -32768;
      default: return -static_cast<std::int32_t>(i % 32768) - 1;
    }
  };
  for (std::size_t i = 0; i < wide.size(); ++i) wide[i] = value(i);
  const Grid3<std::int16_t> narrow = narrow_signed_marks(std::move(wide));
  EXPECT_TRUE(wide.empty());
  ASSERT_EQ(narrow.dims(), d);
  std::size_t wrong = 0;
  for (std::size_t i = 0; i < narrow.size(); ++i) wrong += narrow[i] != std::min(value(i), std::int32_t{1});
  EXPECT_EQ(wrong, 0u);
  // A small grid (from the heap, not whole pages) is narrowed the same way.
  Grid3<std::int32_t> small(GridDims{3, 5, 7});
  for (std::size_t i = 0; i < small.size(); ++i) small[i] = value(i);
  const Grid3<std::int16_t> small_narrow = narrow_signed_marks(std::move(small));
  for (std::size_t i = 0; i < small_narrow.size(); ++i) EXPECT_EQ(small_narrow[i], std::min(value(i), 1)) << i;
}

TEST(CavityTriangles, SinglePointBlockAndBall) {
  const core::Vec3 step(0.5, 0.5, 0.5), offset(-10, -10, -10);
  Grid3<std::int32_t> grid({30, 30, 30}, 0);
  grid(5, 5, 5) = -1;  // a single point
  for (int x = 10; x < 14; ++x)
    for (int y = 10; y < 13; ++y)
      for (int z = 10; z < 12; ++z) grid(x, y, z) = -2;  // a 4 x 3 x 2 block
  const GridPoint c{20, 20, 20};
  // The ball spans 14 to 26 on each axis and the block ends at (13, 12, 11), so the ball
  // overwrites none of the earlier marks.
  for (std::size_t i = 0; i < grid.size(); ++i)
    if (squared_norm(grid.point(i) - c) <= 36) grid[i] = -3;  // a ball of radius 6
  const std::vector<int> objects{0, 1, 2};
  const auto regions = find_object_runs(grid, objects, 3);
  ASSERT_EQ(regions.regions[0].size(), 1u);
  EXPECT_EQ(regions.regions[0][0], (GridBox{{5, 5, 5}, {1, 1, 1}}));

  // Isolevel 1 encloses every point: the single point is a cube of one step,
  // the block a box one step larger than its points span.
  const int one = 0, two = 1, three = 2;
  const Mesh point = cavity_triangles(grid, std::span<const int>(&one, 1), regions.regions[0], 1.0, step, offset);
  // A cube of edge 0.5 has six faces of 0.25, together 1.5.
  EXPECT_NEAR(point.area, 6 * 0.25, 1e-12);
  expect_closed(point);
  const Mesh block = cavity_triangles(grid, std::span<const int>(&two, 1), regions.regions[1], 1.0, step, offset);
  // The 4 x 3 x 2 block gives 2 * (12 + 8 + 6) = 52 faces of 0.25, an area of 13.
  EXPECT_NEAR(block.area, 2 * (4 * 3 + 4 * 2 + 3 * 2) * 0.25, 1e-12);
  expect_closed(block);
  // Isolevel 4 runs half way: a ball's surface is close to 4 pi r^2.
  const Mesh ball = cavity_triangles(grid, std::span<const int>(&three, 1), regions.regions[2], 4.0, step, offset);
  expect_closed(ball);
  // The compact copy gives the same surfaces as the grid.
  EXPECT_EQ(object_triangles(regions, 2, 4.0, step, offset).values, ball.values);
  EXPECT_EQ(object_triangles(regions, 1, 1.0, step, offset).values, block.values);
  // The radius of the sphere with the ball's volume (its points' voxels).
  const auto points = static_cast<double>(std::count(grid.data(), grid.data() + grid.size(), -3));
  const double r = std::cbrt(3 * points / (4 * std::acos(-1.0))) * 0.5;
  EXPECT_NEAR(ball.area / (4 * std::acos(-1.0) * r * r), 1.0, 0.03);
  // Normals point away from the ball's centre, and the corners run
  // counter-clockwise seen from outside.
  const core::Vec3 centre = offset + 0.5 * core::Vec3(20, 20, 20);
  const std::size_t t = ball.triangle_count();
  for (std::size_t k = 0; k < t; ++k) {
    const double* v = ball.values.data() + k * 9;
    // The normals follow after all t triangles in the same array, so the normal values of triangle
    // k start at (t + k) * 9.
    const double* n = ball.values.data() + (t + k) * 9;
    const core::Vec3 a(v[0], v[1], v[2]), b(v[3], v[4], v[5]), c3(v[6], v[7], v[8]);
    const core::Vec3 normal(n[0], n[1], n[2]);
    EXPECT_GT(normal.dot(a - centre), 0);
    // The cross product gives the direction implied by the corner order; it is checked apart from
    // the stored normal because either could be wrong alone.
    EXPECT_GT((b - a).cross(c3 - a).dot(a - centre), 0);
  }
}

// Random blobs with holes, corners touching and diagonal pairs give closed,
// consistently oriented voxel surfaces. (The smooth isosurface of such noise
// meets the ambiguous faces of the marching-cubes table, which can leave holes.)
TEST(CavityTriangles, RandomShapesAreClosed) {
  std::mt19937 rng(9);
  std::bernoulli_distribution in(0.45);
  Grid3<std::int32_t> grid({14, 14, 14}, 0);
  // The noise stays within 3 to 10 on each axis of a 14-point grid, so the shape never reaches the
  // edge, where its surface could be cut open.
  for (int x = 3; x < 11; ++x)
    for (int y = 3; y < 11; ++y)
      for (int z = 3; z < 11; ++z)
        if (in(rng)) grid(x, y, z) = -1;
  const std::vector<int> objects{0};
  const auto regions = find_object_runs(grid, objects, 1);
  const int mark = 0;
  for (const double isolevel : {1.0}) {
    SCOPED_TRACE(isolevel);
    const Mesh mesh = cavity_triangles(grid, std::span<const int>(&mark, 1), regions.regions[0], isolevel,
                                       core::Vec3(1, 1, 1), core::Vec3(0, 0, 0));
    EXPECT_GT(mesh.triangle_count(), 100u);
    expect_closed(mesh);
  }
}

TEST(CavityTriangles, PiecesOnBothSidesOfTheGridAreMeshedApart) {
  Grid3<std::int32_t> grid({40, 40, 40}, 0);
  // Two slabs of 2 x 3 x 3 points near opposite ends of the x axis carry the same mark, with a
  // wide gap between them.
  for (const int x : {1, 2, 37, 38})
    for (int y = 5; y < 8; ++y)
      for (int z = 5; z < 8; ++z) grid(x, y, z) = -1;
  const std::vector<int> objects{0};
  const auto regions = find_object_runs(grid, objects, 1);
  ASSERT_EQ(regions.regions[0].size(), 2u);  // never one box across the whole grid
  const int mark = 0;
  const Mesh mesh = cavity_triangles(grid, std::span<const int>(&mark, 1), regions.regions[0], 1.0, core::Vec3(1, 1, 1),
                                     core::Vec3(0, 0, 0));
  // One slab has an area of 2 * (6 + 6 + 9) = 42, so the two apart give 84.
  EXPECT_NEAR(mesh.area, 2 * 2 * (2 * 3 + 2 * 3 + 3 * 3), 1e-12);
}

// Exact spheres against a plain periodic search in Angstrom: every inside point
// holds the lowest atom whose true sphere (true centre, true radius, every
// image) holds it strictly, and the distance field the rounded-up squared true
// distance within the largest radius. Radii and positions are no whole numbers
// of steps, and one cell is skewed.
TEST(ExactSpheres, PointsAreJudgedByTrueCentresAndRadii) {
  for (const std::string cell : {"CUB 7.3", "TRI 7.2 0 0 1.6 6.6 0 1.1 -0.9 6.1"}) {
    SCOPED_TRACE(cell);
    auto volume = core::Volume::fromstring(cell);
    const core::Mat3 minv = volume->parallelepiped()->Minv;
    std::mt19937 rng(17);
    std::uniform_real_distribution<double> fraction(-0.5, 0.5);
    const int n = 14;
    core::Positions positions(n, 3);
    std::vector<std::string> elements;
    for (int i = 0; i < n; ++i) {
      positions.row(i) = (minv * core::Vec3(fraction(rng), fraction(rng), fraction(rng))).transpose();
      elements.push_back(i % 3 == 0 ? "Si" : "O");
    }
    auto atoms = std::make_shared<core::Atoms>(positions, std::map<std::string, double>{{"Si", 1.37}, {"O", 0.93}},
                                               elements, volume);
    const Discretization disc(atoms->volume, 40);
    const AtomDiscretization atom_disc(*atoms, disc, core::Spheres::exact);
    const auto search = make_atom_search(disc, atom_disc);
    Grid3<std::int32_t> grid;
    DistanceGrid distances;
    atomstogrid_exact(&grid, &distances, exact_atoms(atom_disc, disc), disc.grid, search.get());

    const auto& lattice = volume->parallelepiped()->translation_vectors;
    const double step = disc.s_step, largest = 1.37;
    int occupied = 0, differs_from_grid_mode = 0;
    Grid3<std::int32_t> grid_mode;
    atomstogrid(&grid_mode, nullptr,
                {atom_disc.discrete_positions, atom_disc.radii_as_indices, atom_disc.sorted_discrete_radii},
                image_translations(disc.combined_translation_vectors), disc.grid, nullptr);
    for (std::size_t i = 0; i < grid.size(); ++i) {
      if (disc.grid[i] != 0) continue;
      const core::Vec3 x = disc.discrete_to_continuous(grid.point(i));
      int expected = 0;
      double nearest = std::numeric_limits<double>::infinity(), margin = std::numeric_limits<double>::infinity();
      for (int k = 0; k < n; ++k) {
        const core::Vec3 c = volume->get_equivalent_point(core::Vec3(atoms->sorted_positions.row(k).transpose()), 0.5);
        const double r = atoms->sorted_radii[static_cast<std::size_t>(atoms->radii_as_indices[static_cast<std::size_t>(k)])];
        double best = std::numeric_limits<double>::infinity();
        for (int a = -2; a <= 2; ++a)
          for (int b = -2; b <= 2; ++b)
            for (int e = -2; e <= 2; ++e)
              best = std::min(best, (x - c - a * lattice[0] - b * lattice[1] - e * lattice[2]).norm());
        nearest = std::min(nearest, best);
        margin = std::min(margin, std::abs(best - r));
        if (expected == 0 && best < r) expected = k + 1;
      }
      if (margin < 1e-9) continue;  // on a sphere: either answer is right
      ASSERT_EQ(grid[i], expected) << "point " << i;
      occupied += expected != 0;
      differs_from_grid_mode += (expected != 0) != (grid_mode[i] != 0);
      if (nearest < largest) {
        const double squared = nearest * nearest / (step * step);
        if (std::abs(squared - std::round(squared)) > 1e-9) EXPECT_EQ(distances[i], std::ceil(squared)) << i;
      }
    }
    EXPECT_GT(occupied, 1000);
    EXPECT_GT(differs_from_grid_mode, 50);  // the fixture tells the modes apart
  }
}

// Domain surfaces marched on the distance to the spheres: every domain of
// random structures (many small, oddly shaped, some cut by the cell's faces)
// has a closed, consistently oriented surface, in either mode and in a skewed
// cell too.
TEST(DomainSurfaces, AreClosedAndConsistentlyOriented) {
  struct Case {
    std::string cell;
    int atoms, resolution;
    core::Spheres spheres;
  };
  for (const Case& c : {Case{"CUB 10", 85, 48, core::Spheres::exact}, Case{"CUB 10", 85, 48, core::Spheres::grid},
                        Case{"TRI 9 0 0 2 8.5 0 1.5 -1 8", 70, 40, core::Spheres::exact}}) {
    SCOPED_TRACE(c.cell + " " + core::to_string(c.spheres));
    auto atoms = test::random_atoms(c.cell, c.atoms, 1.8, 21);
    auto disc = std::make_shared<const Discretization>(atoms->volume, c.resolution);
    auto atom_disc = std::make_shared<const AtomDiscretization>(*atoms, *disc, c.spheres);
    const DomainCalculation domains(disc, atom_disc);
    ASSERT_GT(domains.number(), 3u);
    for (std::size_t i = 0; i < domains.number(); ++i) {
      SCOPED_TRACE(i);
      EXPECT_GT(domains.domain_triangles[i].triangle_count(), 0u);
      expect_closed(domains.domain_triangles[i]);
    }
  }
}
