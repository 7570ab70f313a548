#pragma once
// The grid kernels of the cavity computation: the discretization grid's
// representative marks, atoms on the grid with the nearest-atom distance field,
// cavity marking by nearest seed, and touching cavities. Each is linear in its
// grid or in the size of the objects it touches, and parallel with TBB.
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "computation/cavity/discretization.hpp"
#include "computation/cavity/grid.hpp"
#include "computation/cavity/search_grid.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// Squared distances in grid units, saturated: a value below `distance_saturated`
// is exact, the value itself means "at least this much" (the exact value is
// then asked of the atom search structure).
using DistanceGrid = Grid3<std::uint16_t>;
inline constexpr std::uint16_t distance_saturated = 0xFFFF;

// In: 0 for points inside the cell, 1 outside. Out: 0 for the one representative
// of each periodic class, -(k + 1) for every other point, k the first combined
// vector (in their order) that leads from it to a representative. Duplicates
// inside the cell are cleared in row-major order (the first one stays); a class
// without a representative gets the member closest to the cell centre.
void mark_translation_vectors(Grid3<std::int8_t>& grid, const CombinedVectors& vectors,
                              util::Progress& progress = util::no_progress());

// The translation list of the atom and seed images: (0, 0, 0), then the 26
// combined vectors.
std::vector<GridPoint> image_translations(const CombinedVectors& vectors);

struct AtomsOnGrid {
  std::span<const GridPoint> positions;  // discrete, in the sorted atom order
  std::span<const int> radius_index;     // per atom, into `radii`
  std::span<const int> radii;            // discrete radii, descending
};

// Exact spheres: the true centres and radii in grid steps (unrounded), and the
// images' translations (the cell's own lattice in steps: (0, 0, 0), then the
// 26 combinations in the order of the combined vectors).
struct ExactAtoms {
  std::span<const core::Vec3> positions;  // in the sorted atom order
  std::span<const int> radius_index;      // per atom, into `radii`
  std::span<const double> radii;          // descending
  std::vector<core::Vec3> translations;
};
ExactAtoms exact_atoms(const AtomDiscretization& atoms, const Discretization& discretization);

// Writes into `grid` (every point): k + 1 for a point inside the cell that lies
// strictly closer than its discrete radius to an image of atom k (the lowest
// such k), 0 for every other point. When `distances` is given it receives, for
// every point inside the cell, the squared distance to the nearest atom image
// (saturated); points farther than the largest radius from every atom are
// completed with `search`. Points outside the cell hold distances of no use.
// Either output may be null.
void atomstogrid(Grid3<std::int32_t>* grid, DistanceGrid* distances, const AtomsOnGrid& atoms,
                 std::span<const GridPoint> translations, const Grid3<std::int8_t>& discretization_grid,
                 const SearchGrid* search, util::Progress& progress = util::no_progress());
// The same with exact spheres: k + 1 where a point lies strictly closer than
// atom k's true radius to one of its true images, the lowest such k. The
// distances are the true squared distances rounded up (so that an integer
// squared seed distance is smaller exactly when the seed is strictly nearer)
// for every point within the largest radius plus one step of an atom; beyond,
// the search structure's nearest discrete atom stands in.
void atomstogrid_exact(Grid3<std::int32_t>* grid, DistanceGrid* distances, const ExactAtoms& atoms,
                       const Grid3<std::int8_t>& discretization_grid, const SearchGrid* search,
                       util::Progress& progress = util::no_progress());

// Marks cavities. `seeds` holds each domain's seed points (any periodic image of
// them; a compact, unfolded placement keeps the work small), in domain order.
// Point p inside the cell joins the cavity of domain i when a seed of i is
// strictly nearer (over all periodic images) than the nearest atom; among
// several domains the nearest wins, on equal distance the lower index.
// With `use_surface_points` the grid holds the domain grid on entry: domain
// points keep their marks, only points inside atom spheres are decided, and
// everything else becomes 0. Without, the grid must be all zeros on entry and
// every point inside the cell is decided (seeds: the domain centres).
struct SeedList {
  std::vector<std::int64_t> offsets{0};  // seeds of domain i: points[offsets[i] .. offsets[i + 1])
  std::vector<GridPoint> points;
  std::size_t domains() const { return offsets.size() - 1; }
  std::span<const GridPoint> of(std::size_t i) const {
    return {points.data() + offsets[i], points.data() + offsets[i + 1]};
  }
};
// How the marking splits its work; the marks do not depend on it.
struct MarkingLimits {
  // A domain whose seeds' box, widened by the farthest reach of a seed, holds
  // more points is marked alone, tile by tile, without candidate lists.
  // (2^20: a box of 4 MiB, large enough for its transform to be worth sharing
  // out; such domains would otherwise hold lists of up to 12 MB each in a
  // batch and be cut into the per-thread tiles with their margins.)
  std::int64_t large_domain_points = std::int64_t{1} << 20;
  // Largest edge of the distance transform's tiles (smaller with many threads).
  int largest_tile = 192;
  // Edge of the transform's box (tile and margins) of a domain marked alone:
  // one box at a time, transformed on all threads.
  int alone_box = 512;
};
// Marks are 32-bit, or 16-bit where every mark fits (half the memory at 10^9 points).
template <typename Mark>
void mark_cavities(Grid3<Mark>& grid, const SeedList& seeds, const DistanceGrid& atom_distances,
                   const SearchGrid& atom_search, const Discretization& discretization, bool use_surface_points,
                   util::Progress& progress = util::no_progress(), const MarkingLimits& limits = {});
// The same, using up the distances (their memory serves the work).
template <typename Mark>
void mark_cavities(Grid3<Mark>& grid, const SeedList& seeds, DistanceGrid&& atom_distances,
                   const SearchGrid& atom_search, const Discretization& discretization, bool use_surface_points,
                   util::Progress& progress = util::no_progress(), const MarkingLimits& limits = {});

// Pairs (i, j), i < j, of cavities with 26-neighbouring points, also across the
// periodic boundary. Sorted and distinct.
template <typename Mark>
std::vector<std::pair<int, int>> cavity_intersections(const Grid3<Mark>& grid,
                                                      const Discretization& discretization,
                                                      util::Progress& progress = util::no_progress());

// Points per mark: entry i counts the points holding -(i + 1), for i < n.
template <typename Mark>
std::vector<std::int64_t> count_marks(const Grid3<Mark>& grid, std::size_t n,
                                      util::Progress& progress = util::no_progress());

}  // namespace vitrel::cavity
