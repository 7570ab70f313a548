/*
 * Answers nearest-point queries by sorting labelled grid points into cubes and searching outward
 * from the query's cube. SearchGrid copies each atom or seed by every translation, chooses a cube
 * edge and hands the result to one CubeIndex for atoms and another for domains. Adding atoms or
 * domains rebuilds that index from scratch, so a second call replaces the earlier points. Queries
 * only read the index and find nothing until it has been built with points.
 */
#include "computation/cavity/search_grid.hpp"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace vitrel::cavity {

namespace {

// Rounds down for negative a too, with b > 0: -1 / 4 would truncate to 0, but here it gives -1.
// Query points may lie below the origin of the cubes, where truncation would put them in the wrong
// cube.
int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

}  // namespace

// A counting sort by cube. Needs one label per point; without points the index stays empty and
// `nearest` returns nothing.
void CubeIndex::build(std::vector<GridPoint> points, std::vector<int> labels, int cube_size) {
  cube_ = std::max(1, cube_size);
  points_.clear();
  labels_.clear();
  starts_.clear();
  if (points.empty()) return;
  GridPoint lo = points.front(), hi = points.front();
  for (const GridPoint& p : points)
    for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
  origin_ = lo;
  for (int k = 0; k < 3; ++k) cubes_[static_cast<std::size_t>(k)] = (hi[k] - lo[k]) / cube_ + 1;
  const auto cube_of = [&](GridPoint p) {
    return (static_cast<std::size_t>((p.x - origin_.x) / cube_) * static_cast<std::size_t>(cubes_[1]) +
            static_cast<std::size_t>((p.y - origin_.y) / cube_)) *
               static_cast<std::size_t>(cubes_[2]) +
           static_cast<std::size_t>((p.z - origin_.z) / cube_);
  };
  const std::size_t ncubes =
      static_cast<std::size_t>(cubes_[0]) * static_cast<std::size_t>(cubes_[1]) * static_cast<std::size_t>(cubes_[2]);
  starts_.assign(ncubes + 1, 0);
  // Counts go one entry too far on purpose, so that the running sum turns them into starts: cubes
  // holding 2, 0 and 3 items give 0, 2, 0, 3 and then 0, 2, 2, 5.
  for (const GridPoint& p : points) ++starts_[cube_of(p) + 1];
  for (std::size_t c = 0; c < ncubes; ++c) starts_[c + 1] += starts_[c];
  points_.resize(points.size());
  labels_.resize(points.size());
  // Next free slot of each cube; a copy, because `starts_` must keep the cube bounds for the
  // queries.
  std::vector<std::int64_t> fill(starts_.begin(), starts_.end() - 1);
  // Stable within a cube: items keep their input order.
  for (std::size_t i = 0; i < points.size(); ++i) {
    const auto slot = static_cast<std::size_t>(fill[cube_of(points[i])]++);
    points_[slot] = points[i];
    labels_[slot] = labels[i];
  }
}

std::optional<CubeIndex::Nearest> CubeIndex::nearest(GridPoint p) const {
  if (points_.empty()) return std::nullopt;
  GridPoint c;
  for (int k = 0; k < 3; ++k) c[k] = floor_div(p[k] - origin_[k], cube_);
  // Rings of cubes at Chebyshev distance `ring` from p's cube. After ring k every
  // unsearched item is at least k * cube + 1 away along one axis.
  int max_ring = 0;
  // Distance to the farthest cube on any axis, so the last ring reaches them all even when p lies
  // outside: c = -2 with 5 cubes gives 6.
  for (int k = 0; k < 3; ++k)
    max_ring = std::max({max_ring, std::abs(c[k]), std::abs(cubes_[static_cast<std::size_t>(k)] - 1 - c[k])});
  Nearest best{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<int>::max()};
  bool found = false;
  for (int ring = 0; ring <= max_ring; ++ring) {
    if (found && ring > 0) {
      // Rings up to ring - 1 are done. With cubes of 4 and ring 2 the bound is 5: a best of 24
      // ends the search, while 25 goes on, since an equally distant item with a lower label may
      // still follow.
      const std::int64_t bound = std::int64_t{ring - 1} * cube_ + 1;
      if (best.squared_distance < bound * bound) break;
    }
    const auto visit = [&](int x, int y, int z) {
      const std::size_t cube =
          (static_cast<std::size_t>(x) * static_cast<std::size_t>(cubes_[1]) + static_cast<std::size_t>(y)) *
              static_cast<std::size_t>(cubes_[2]) +
          static_cast<std::size_t>(z);
      for (auto i = starts_[cube]; i < starts_[cube + 1]; ++i) {
        const std::int64_t d2 = squared_norm(points_[static_cast<std::size_t>(i)] - p);
        const int label = labels_[static_cast<std::size_t>(i)];
        // The label decides ties, so the answer does not depend on the order in which cubes are
        // visited.
        if (d2 < best.squared_distance || (d2 == best.squared_distance && label < best.label)) {
          best = {d2, label};
          found = true;
        }
      }
    };
    // Clamped to the existing cubes; for p outside them the ranges of the first rings can be
    // empty.
    const int x0 = std::max(0, c.x - ring), x1 = std::min(cubes_[0] - 1, c.x + ring);
    const int y0 = std::max(0, c.y - ring), y1 = std::min(cubes_[1] - 1, c.y + ring);
    const int z0 = std::max(0, c.z - ring), z1 = std::min(cubes_[2] - 1, c.z + ring);
    for (int x = x0; x <= x1; ++x)
      for (int y = y0; y <= y1; ++y) {
        if (ring == 0 || std::abs(x - c.x) == ring || std::abs(y - c.y) == ring) {
          for (int z = z0; z <= z1; ++z) visit(x, y, z);
        } else {  // inside the ring's square only its two z faces belong to it
          // Here ring > 0, so the two faces are different cubes and none is visited twice.
          if (c.z - ring >= 0 && c.z - ring < cubes_[2]) visit(x, y, c.z - ring);
          if (c.z + ring >= 0 && c.z + ring < cubes_[2]) visit(x, y, c.z + ring);
        }
      }
  }
  return best;
}

SearchGrid::SearchGrid(int cube_size, GridDims dims) : cube_size_(std::max(1, cube_size)), dims_(dims) {}

int SearchGrid::effective_cube(const std::vector<GridPoint>& points) const {
  // Very small radii would make a huge cube array; about 128 cubes per axis
  // are plenty.
  int extent = 1;
  if (!points.empty()) {
    GridPoint lo = points.front(), hi = points.front();
    for (const GridPoint& p : points)
      for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], p[k]), hi[k] = std::max(hi[k], p[k]);
    for (int k = 0; k < 3; ++k) extent = std::max(extent, hi[k] - lo[k] + 1);
  }
  // An extent of 1000 raises a cube size of 3 to 1127 / 128 = 8, which makes 125 cubes on that
  // axis.
  return std::max(cube_size_, (extent + 127) / 128);
}

void SearchGrid::add_atoms(std::span<const GridPoint> positions, std::span<const GridPoint> translations) {
  std::vector<GridPoint> points;
  std::vector<int> labels;
  points.reserve(positions.size() * translations.size());
  labels.reserve(positions.size() * translations.size());
  for (std::size_t i = 0; i < positions.size(); ++i)
    for (const GridPoint& t : translations) {
      points.push_back(positions[i] + t);
      // All images of an atom share its index, so a query names the atom whichever image is
      // nearest.
      labels.push_back(static_cast<int>(i));
    }
  // Must come before the call below, which moves the points away.
  const int cube = effective_cube(points);
  atoms_.build(std::move(points), std::move(labels), cube);
}

void SearchGrid::add_domains(std::span<const int> domain_indices, std::span<const GridPoint> seeds,
                             std::span<const GridPoint> translations) {
  std::vector<GridPoint> points;
  std::vector<int> labels;
  points.reserve(seeds.size() * translations.size());
  labels.reserve(seeds.size() * translations.size());
  for (std::size_t i = 0; i < seeds.size(); ++i)
    for (const GridPoint& t : translations) {
      points.push_back(seeds[i] + t);
      // `domain_indices` runs parallel to `seeds` and needs an entry for each; seeds of one domain
      // repeat its index.
      labels.push_back(domain_indices[i]);
    }
  const int cube = effective_cube(points);
  domains_.build(std::move(points), std::move(labels), cube);
}

}  // namespace vitrel::cavity
