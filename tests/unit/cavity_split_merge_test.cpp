/*
 * Tests the code that splits the points of a periodic grid into boxes and merges touching boxes
 * into areas. An oracle labels the components of the same grid separately, and expect_same_areas
 * compares both results cell by cell. Random atom structures give irregular shapes, while
 * synthetic grids with a few chosen free points pin down single situations. Some tests drive
 * SplitAndMergeGraph by hand, where the order is split, merge, add_periodic_neighbors,
 * merge_periodic_border. For domains the pipeline writes its marks into the grid it receives, so a
 * test that needs the earlier contents must clone them first.
 */
#include "computation/cavity/split_and_merge.hpp"

#include <map>
#include <queue>
#include <set>
#include <tuple>

#include <gtest/gtest.h>

#include "cavity_test_support.hpp"
#include "computation/cavity/errors.hpp"
#include "computation/cavity/grid_kernels.hpp"
#include "computation/cavity/search_grid.hpp"

using namespace vitrel;
using namespace vitrel::cavity;
using vitrel::test::label_components;
using vitrel::test::lattice_images;
using vitrel::test::Oracle;
using vitrel::test::periodic_squared_distance;
using vitrel::test::representative;

namespace {

// Points outside the cell hold 0 as well, so this predicate alone does not place a point inside.
// That is why label_components is also given the discretization.
bool free_point(std::int32_t v) { return v == 0; }
// Looks at the sign alone, so points with different cavity marks belong to one component when they
// touch.
bool cavity_point(std::int32_t v) { return v < 0; }

// Checks the pipeline's areas against the oracle: the same sets of cells, the
// same cyclic marks, and unfolded cells that are the oracle's unfolded points
// up to one shift per area.
void expect_same_areas(const Areas& areas, const Oracle& oracle, const Grid3<std::int32_t>& data,
                       const Discretization& d) {
  ASSERT_EQ(areas.size(), oracle.count());
  // Maps each oracle component to the area that claimed it, with -1 for none yet. Equal counts and
  // no component claimed twice make the pairing one to one.
  std::vector<int> area_of_component(oracle.count(), -1);
  std::size_t cells = 0;
  for (std::size_t a = 0; a < areas.size(); ++a) {
    const auto in_cell = areas.cells(a);
    const auto unfolded = areas.unfolded_cells(a);
    ASSERT_EQ(in_cell.size(), unfolded.size());
    cells += in_cell.size();
    // The first cell picks the component, and the loop below holds the other cells to it. front()
    // requires the area to have at least one cell.
    const int component = oracle.component[data.index(in_cell.front())];
    ASSERT_GE(component, 0);
    ASSERT_EQ(area_of_component[static_cast<std::size_t>(component)], -1) << "two areas for one component";
    area_of_component[static_cast<std::size_t>(component)] = static_cast<int>(a);
    const bool cyclic = std::find(areas.cyclic_area_indices.begin(), areas.cyclic_area_indices.end(),
                                  static_cast<int>(a)) != areas.cyclic_area_indices.end();
    EXPECT_EQ(cyclic, oracle.cyclic[static_cast<std::size_t>(component)] != 0) << "area " << a;
    // The pipeline and the oracle may unfold the same area from different periodic images. The
    // first cell fixes the displacement between them, and a non-cyclic area must show it at each
    // cell. A cyclic area is exempt, because it reaches the same cell along paths with different
    // offsets and so has no single unfolding.
    const GridPoint shift = unfolded.front() - (in_cell.front() + oracle.offset[data.index(in_cell.front())]);
    for (std::size_t k = 0; k < in_cell.size(); ++k) {
      const std::size_t i = data.index(in_cell[k]);
      ASSERT_EQ(oracle.component[i], component);
      ASSERT_EQ(d.grid[i], 0);
      // Unfolded cells are periodic images of the cells...
      EXPECT_EQ(d.get_equivalent_point_in_volume(unfolded[k]), in_cell[k]);
      // ...and, for an area that does not wrap onto itself, one rigid piece.
      if (!cyclic) EXPECT_EQ(unfolded[k] - (in_cell[k] + oracle.offset[i]), shift);
    }
  }
  // The loop above looks just at cells that the areas list. Comparing the total with the number of
  // labelled points exposes cells that the pipeline left out.
  std::size_t relevant = 0;
  for (const int c : oracle.component) relevant += c >= 0;
  EXPECT_EQ(cells, relevant);
}

struct Structure {
  // Stays null for synthetic structures, which are built without atoms.
  std::shared_ptr<core::Atoms> atoms;
  std::shared_ptr<const Discretization> disc;
  Grid3<std::int32_t> data;
};

// Places random atoms of one shared radius, rasterises them and checks each grid point before
// returning. In the result 0 is free space and k + 1 means atom k covers the point.
Structure free_space_of(const std::string& cell, int n, double radius, unsigned seed, int resolution) {
  Structure s;
  s.atoms = test::random_atoms(cell, n, radius, seed);
  s.disc = std::make_shared<const Discretization>(s.atoms->volume, resolution);
  const AtomDiscretization atoms(*s.atoms, *s.disc);
  const auto translations = image_translations(s.disc->combined_translation_vectors);
  atomstogrid(&s.data, nullptr, {atoms.discrete_positions, atoms.radii_as_indices, atoms.sorted_discrete_radii},
              translations, s.disc->grid, nullptr);
  // The atoms on the grid agree with a plain periodic distance test.
  const auto images = lattice_images(*s.disc);
  // All atoms have the same radius, so the first entry serves for each of them. The product is
  // formed in 64 bits, and a point exactly at the radius counts as free because the test below is
  // strict.
  const std::int64_t r2 = std::int64_t{atoms.sorted_discrete_radii[0]} * atoms.sorted_discrete_radii[0];
  for (std::size_t i = 0; i < s.data.size(); ++i) {
    // Points outside the cell must stay 0 even where an atom reaches them.
    if (s.disc->grid[i] != 0) {
      EXPECT_EQ(s.data[i], 0);
      continue;
    }
    int expected = 0;
    // The search stops at the first atom that covers the point: if atoms 0 and 3 both do, the
    // expected value is 1.
    for (std::size_t k = 0; k < atoms.discrete_positions.size() && expected == 0; ++k)
      if (periodic_squared_distance(s.data.point(i), atoms.discrete_positions[k], images) < r2)
        expected = static_cast<int>(k) + 1;
    EXPECT_EQ(s.data[i], expected);
  }
  return s;
}

// A cube of edge 10 at resolution 40: 36 points per lattice vector, inside
// points 2 ... 37 on every axis. Everything inside is occupied but `free`.
Structure synthetic(const std::vector<GridPoint>& free) {
  Structure s;
  s.disc = std::make_shared<const Discretization>(core::Volume::fromstring("CUB 10"), 40);
  s.data = Grid3<std::int32_t>(s.disc->d, 0);
  // Uses the convention of free_space_of: outside points are 0, and occupied inside points carry 1
  // as if atom 0 covered them.
  for (std::size_t i = 0; i < s.data.size(); ++i) s.data[i] = s.disc->grid[i] == 0 ? 1 : 0;
  for (const GridPoint& p : free) s.data(p) = 0;
  return s;
}

// The pipeline's domains of a structure, compared with the oracle's components
// of the grid as it was before the pipeline marked it.
Areas domains_checked_by_oracle(Structure& s) {
  // The pipeline overwrites free points in s.data with domain marks, so the oracle needs this
  // copy. Callers see the marked grid in s afterwards.
  const Grid3<std::int32_t> before = s.data.clone();
  Areas areas = start_split_and_merge_pipeline(s.data, *s.disc, ObjectType::DOMAIN);
  expect_same_areas(areas, label_components(before, *s.disc, free_point), before, *s.disc);
  return areas;
}

}  // namespace

TEST(SplitAndMerge, DomainsEqualPeriodicComponentsOnRandomStructures) {
  struct Case {
    const char* cell;
    int atoms;
    double radius;
  };
  // Mostly scattered small domains, one case with free space running through.
  const Case cases[] = {{"CUB 10", 80, 2.0},
                        {"CUB 10", 40, 2.0},
                        {"ORT 9 11 8", 70, 1.9},
                        {"TRI 10 0 0 3 9 0 2 1.5 8.5", 75, 1.9},
                        {"MON 9 10 11 1.9", 70, 2.1}};
  std::size_t total_areas = 0, total_cyclic = 0, total_unfolded = 0;
  for (const Case& c : cases)
    for (unsigned seed = 1; seed <= 2; ++seed) {
      SCOPED_TRACE(fmt::format("{} with {} atoms, seed {}", c.cell, c.atoms, seed));
      Structure s = free_space_of(c.cell, c.atoms, c.radius, seed, 32);
      const Oracle oracle = label_components(s.data, *s.disc, free_point);
      // Only the clone is marked. s.data keeps the unmarked grid for the comparison and for
      // building the expected marks.
      Grid3<std::int32_t> marked = s.data.clone();
      const Areas areas = start_split_and_merge_pipeline(marked, *s.disc, ObjectType::DOMAIN);
      expect_same_areas(areas, oracle, s.data, *s.disc);
      total_areas += areas.size();
      total_cyclic += areas.cyclic_area_indices.size();
      for (std::size_t a = 0; a < areas.size(); ++a) {
        const auto cells = areas.cells(a), unfolded = areas.unfolded_cells(a);
        // An area whose unfolded cells differ from its cells in the grid reaches across the cell
        // boundary.
        if (!std::equal(cells.begin(), cells.end(), unfolded.begin())) ++total_unfolded;
      }
      // Domain i is written as -(i + 1) over exactly its cells; nothing else changes.
      std::vector<std::int32_t> expected(s.data.data(), s.data.data() + s.data.size());
      // Area 0 becomes -1 and area 4 becomes -5, so a mark can never be mistaken for the 0 of a
      // free point.
      for (std::size_t a = 0; a < areas.size(); ++a)
        for (const GridPoint& p : areas.cells(a)) expected[s.data.index(p)] = -static_cast<std::int32_t>(a) - 1;
      EXPECT_TRUE(std::equal(expected.begin(), expected.end(), marked.data()));
    }
  // The fixtures hold what the comparison is about: many domains, some that
  // cross the boundary, some that wrap onto themselves.
  EXPECT_GT(total_areas, 20u);
  EXPECT_GT(total_cyclic, 3u);
  // At most total_cyclic of the counted areas can be cyclic, so this bound guarantees at least
  // four that cross the boundary without wrapping onto themselves.
  EXPECT_GT(total_unfolded, total_cyclic + 3);
}

TEST(SplitAndMerge, CavityRegionsJoinTouchingMarksAndLeaveTheGridUnchanged) {
  Structure s = free_space_of("ORT 9 11 8", 40, 1.9, 7, 36);
  // Cavity marks: free points get -(1 + x % 3), so touching marks differ.
  Grid3<std::int32_t> cavities(s.data.dims(), 0);
  for (std::size_t i = 0; i < s.data.size(); ++i)
    if (s.disc->grid[i] == 0 && s.data[i] == 0) cavities[i] = -1 - s.data.point(i).x % 3;
  const Oracle oracle = label_components(cavities, *s.disc, cavity_point);
  Grid3<std::int32_t> work = cavities.clone();
  const Areas areas = start_split_and_merge_pipeline(work, *s.disc, ObjectType::CAVITY);
  expect_same_areas(areas, oracle, cavities, *s.disc);
  EXPECT_TRUE(std::equal(work.data(), work.data() + work.size(), cavities.data()));
}

TEST(SplitAndMerge, EdgeCases) {
  {
    SCOPED_TRACE("no free point");
    Structure s = synthetic({});
    const Areas areas = domains_checked_by_oracle(s);
    EXPECT_EQ(areas.size(), 0u);
    EXPECT_TRUE(areas.cyclic_area_indices.empty());
    EXPECT_EQ(get_domain_surface_cells(areas).size(), 0u);
  }
  {
    SCOPED_TRACE("a single free point");
    Structure s = synthetic({{20, 20, 20}});
    const Areas areas = domains_checked_by_oracle(s);
    ASSERT_EQ(areas.size(), 1u);
    ASSERT_EQ(areas.boxes.size(), 1u);
    // A box is an origin and a size, so a single point has size 1 on each axis, not 0.
    EXPECT_EQ(areas.boxes[0], (GridBox{{20, 20, 20}, {1, 1, 1}}));
    const auto surface = get_domain_surface_cells(areas);
    ASSERT_EQ(surface.of(0).size(), 1u);
    EXPECT_EQ(surface.of(0)[0], (GridPoint{20, 20, 20}));
    EXPECT_EQ(s.data(20, 20, 20), -1);
  }
  {
    SCOPED_TRACE("a region crossing one face");
    std::vector<GridPoint> free;
    // With 36 points per lattice vector, x = 37 is followed by 38, the periodic image of 2. The
    // two slabs are therefore one region, four cells thick.
    for (int x : {2, 3, 36, 37})
      for (int y = 10; y <= 12; ++y)
        for (int z = 10; z <= 12; ++z) free.push_back({x, y, z});
    Structure s = synthetic(free);
    const Areas areas = domains_checked_by_oracle(s);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_TRUE(areas.cyclic_area_indices.empty());
    std::set<int> x_in_cell, x_unfolded;
    for (const auto& p : areas.cells(0)) x_in_cell.insert(p.x);
    for (const auto& p : areas.unfolded_cells(0)) x_unfolded.insert(p.x);
    EXPECT_EQ(x_in_cell, (std::set<int>{2, 3, 36, 37}));
    ASSERT_EQ(x_unfolded.size(), 4u);
    // Four distinct x values spanning 3 leave no gap, for example 36 to 39. Inside the cell the
    // same values span 35.
    EXPECT_EQ(*x_unfolded.rbegin() - *x_unfolded.begin(), 3) << "one contiguous piece";
  }
  {
    SCOPED_TRACE("a straight channel through the cell");
    std::vector<GridPoint> free;
    // The line fills all 36 inside points along x, so the neighbour of x = 37 is the image of its
    // own start at x = 2. The area meets itself and must be listed as cyclic.
    for (int x = 2; x <= 37; ++x) free.push_back({x, 20, 20});
    Structure s = synthetic(free);
    const Areas areas = domains_checked_by_oracle(s);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas.cyclic_area_indices, (std::vector<int>{0}));
  }
  {
    SCOPED_TRACE("boxes touching at one corner");
    // Consecutive points differ by one on all three axes, so they share just a corner. The first
    // and last are two apart in x and y and belong together only through the middle point.
    Structure s = synthetic({{10, 10, 10}, {11, 11, 11}, {12, 12, 10}});
    const Areas areas = domains_checked_by_oracle(s);
    ASSERT_EQ(areas.size(), 1u);
    EXPECT_EQ(areas.cell_count(0), 3);
  }
}

TEST(SplitAndMerge, SurfaceCellsAreTheOuterLayersOfEachBox) {
  std::vector<GridPoint> free;
  for (int x = 10; x < 15; ++x)
    for (int y = 10; y < 14; ++y)
      for (int z = 10; z < 13; ++z) free.push_back({x, y, z});
  free.push_back({15, 14, 13});  // a corner neighbour that splits the block into several boxes
  Structure s = synthetic(free);
  const Areas areas = start_split_and_merge_pipeline(s.data, *s.disc, ObjectType::DOMAIN);
  ASSERT_EQ(areas.size(), 1u);
  const auto surface = get_domain_surface_cells(areas);
  const auto cells = surface.of(0);
  const std::set<std::tuple<int, int, int>> found = [&] {
    std::set<std::tuple<int, int, int>> set;
    for (const auto& p : cells) set.insert({p.x, p.y, p.z});
    return set;
  }();
  // The set drops duplicates, so a smaller set would mean a repeated cell.
  EXPECT_EQ(found.size(), cells.size()) << "a cell listed twice";
  std::set<std::tuple<int, int, int>> expected;
  // All boxes belong to the single area, so their outer layers together are its expected surface.
  // Faces where two boxes touch count too, which means a surface cell may lie inside the domain. A
  // box one or two cells thick along an axis is surface throughout.
  for (const GridBox& box : areas.boxes)
    for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
      for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
        for (int z = box.origin.z; z < box.origin.z + box.size.z; ++z) {
          const bool outer = x == box.origin.x || x == box.last().x || y == box.origin.y || y == box.last().y ||
                             z == box.origin.z || z == box.last().z;
          if (outer) expected.insert({x, y, z});
        }
  EXPECT_EQ(found, expected);
  // Whatever the boxes, every cell with a neighbour outside the domain is one.
  for (const auto& p : free) {
    // The pipeline has marked the only domain with -1, so any other value among the 26 neighbours
    // means the cell lies on the boundary. The free points are far enough from the grid edge for
    // these lookups to stay in range.
    bool boundary = false;
    for (int dx = -1; dx <= 1; ++dx)
      for (int dy = -1; dy <= 1; ++dy)
        for (int dz = -1; dz <= 1; ++dz) boundary = boundary || s.data(p + GridPoint{dx, dy, dz}) != -1;
    // Checked in one direction only, since the surface may also hold cells along inner box faces.
    if (boundary) EXPECT_TRUE(found.count({p.x, p.y, p.z})) << p.x << " " << p.y << " " << p.z;
  }
}

TEST(SplitAndMerge, ParallelSplitGivesTheSameBoxesInTheSameOrder) {
  Structure s = free_space_of("CUB 10", 80, 2.0, 3, 48);
  Grid3<std::int32_t> serial_data = s.data.clone(), parallel_data = s.data.clone();
  SplitAndMergeGraph serial(serial_data, *s.disc, ObjectType::DOMAIN),
      parallel(parallel_data, *s.disc, ObjectType::DOMAIN);
  // The two extreme limits must be set before split() is called. Each graph works on its own
  // clone, so neither sees what the other writes.
  serial.parallel_split_volume = std::numeric_limits<std::int64_t>::max();
  parallel.parallel_split_volume = 1;
  serial.split();
  parallel.split();
  // Requires enough boxes for the comparison of their order to mean something.
  ASSERT_GT(serial.boxes().size(), 10u);
  EXPECT_EQ(serial.boxes(), parallel.boxes());
}

TEST(SplitAndMerge, PhaseErrors) {
  Structure s = synthetic({{10, 10, 10}, {20, 20, 20}});
  SplitAndMergeGraph graph(s.data, *s.disc, ObjectType::DOMAIN);
  graph.set_initial_node(GridBox{{0, 0, 0}, {40, 40, 40}});
  // A second initial node is refused even when it equals the first.
  EXPECT_THROW(graph.set_initial_node(GridBox{{0, 0, 0}, {40, 40, 40}}), InitialNodeAlreadySetError);
  graph.split();
  EXPECT_THROW(graph.split(), SplitNotAllowedError);
  // Two isolated free points give one box each, so 0 and 1 are valid indices for the merge attempt
  // below.
  ASSERT_EQ(graph.boxes().size(), 2u);
  try {
    graph.merge_nodes(0, 1);
    FAIL() << "boxes far apart were merged";
  } catch (const NotNeighboringError& e) {
    EXPECT_EQ(e.text(), "''");
  }
  graph.merge();
  graph.add_periodic_neighbors();
  graph.merge_periodic_border();
  // After the merge phases the error type differs from the one for a second initial node before
  // the split.
  EXPECT_THROW(graph.set_initial_node(GridBox{{0, 0, 0}, {1, 1, 1}}), AddingNodesNotAllowedError);
  try {
    // Needs no FAIL, because the check above already requires this call to throw; here only the
    // text matters.
    graph.set_initial_node(GridBox{{0, 0, 0}, {1, 1, 1}});
  } catch (const AddingNodesNotAllowedError& e) {
    EXPECT_EQ(e.text(), "'In the merge phase adding nodes is no longer possible.'");
  }
  // The refused merge_nodes call left the two boxes separate, and no later phase joins them.
  EXPECT_EQ(graph.get_all_areas().size(), 2u);
}

TEST(SplitAndMerge, NonPeriodicMergingEndsWithThePeriodicMerge) {
  // One region crossing the x face, and two boxes touching inside the grid.
  Structure s = synthetic({{2, 10, 10}, {37, 10, 10}, {20, 20, 20}, {20, 20, 21}, {20, 21, 21}});
  SplitAndMergeGraph graph(s.data, *s.disc, ObjectType::DOMAIN);
  graph.split();
  graph.add_periodic_neighbors();
  graph.merge_periodic_border();
  // merge() has not run before this point, yet it is refused even though boxes inside the grid
  // still touch. Ordinary merging has to come before merge_periodic_border.
  EXPECT_THROW(graph.merge(), MergingNonBorderNodesNotAllowedError);
}
