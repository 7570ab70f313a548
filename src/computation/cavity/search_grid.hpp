#pragma once
// Search structure of cubes for nearest-atom and nearest-seed queries on the
// cavity grid: the atoms (and seed points of the domains) with their periodic
// images are sorted into cubes whose edge is about the largest cutoff radius;
// a query searches shells of cubes outward until no closer item can remain,
// so its answer is exact however far the nearest item is.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "computation/cavity/grid.hpp"

namespace vitrel::cavity {

// Points with an integer label, bucketed into cubes (compressed rows).
class CubeIndex {
 public:
  void build(std::vector<GridPoint> points, std::vector<int> labels, int cube_size);
  bool empty() const { return points_.empty(); }
  // Lexicographically smallest (squared distance, label) over all points.
  struct Nearest {
    std::int64_t squared_distance;
    int label;
  };
  std::optional<Nearest> nearest(GridPoint p) const;

 private:
  int cube_ = 1;
  GridPoint origin_;
  GridDims cubes_{0, 0, 0};
  std::vector<std::int64_t> starts_;  // per cube, into points_/labels_
  std::vector<GridPoint> points_;
  std::vector<int> labels_;
};

class SearchGrid {
 public:
  // `cube_size`: the largest discrete cutoff radius (at least 1 is used).
  SearchGrid(int cube_size, GridDims dims);

  // Each point is entered with every translation (the translation list starts
  // with (0, 0, 0)); images far outside the grid are kept too, so queries from
  // any grid point see every image of the list.
  void add_atoms(std::span<const GridPoint> positions, std::span<const GridPoint> translations);
  void add_domains(std::span<const int> domain_indices, std::span<const GridPoint> points,
                   std::span<const GridPoint> translations);

  int cube_size() const { return cube_size_; }
  const GridDims& dims() const { return dims_; }
  // Squared distance to the nearest atom image (absent without atoms) and the
  // index of that atom (the lowest on ties).
  std::optional<CubeIndex::Nearest> nearest_atom(GridPoint p) const { return atoms_.nearest(p); }
  // Nearest seed: smallest squared distance, then lowest domain index.
  std::optional<CubeIndex::Nearest> nearest_domain(GridPoint p) const { return domains_.nearest(p); }

 private:
  int effective_cube(const std::vector<GridPoint>& points) const;

  int cube_size_;
  GridDims dims_;
  CubeIndex atoms_, domains_;
};

}  // namespace vitrel::cavity
