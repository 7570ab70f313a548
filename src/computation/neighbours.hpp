#pragma once
// Bonded neighbours of an atom under per-element-pair bond lengths: through the
// neighbour grid (minimum image, ordered by distance as the grid orders them) in
// the triclinic family of cells, by plain Cartesian distances otherwise (no
// periodic images; ties in distance by atom index).
#include <utility>
#include <vector>

#include "core/atoms.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::computation {

struct BondedNeighbours {
  std::vector<int> indices;       // neighbour atoms, nearest first
  std::vector<double> distances;  // Angstrom, parallel to indices
  // Through the grid: normalised difference to each neighbour's image (in a
  // cell narrower than the bonds, one atom may come as several images).
  std::vector<core::Vec3> coords;
  void clear() {
    indices.clear();
    distances.clear();
    coords.clear();
  }
};

// Set up once per structure and bond table, then asked once per atom. `find` is
// const and may run on many threads at once, each with its own buffers.
class BondedNeighbourSearch {
 public:
  // Without `bond_lengths` the structure's own table is used. KeyError when a
  // pair of the structure's element kinds has no length in either key order.
  // A negative length never bonds. The structure must outlive the search.
  explicit BondedNeighbourSearch(const core::Atoms& atoms, const core::BondLengths* bond_lengths = nullptr);

  // Reused between calls so that a warm search allocates nothing.
  struct Buffers {
    core::NeighbourList grid;
    std::vector<std::pair<double, int>> plain;
  };

  // Bonded neighbours of `center` into `out` (cleared first).
  void find(int center, BondedNeighbours& out, Buffers& buffers) const;

  bool uses_grid() const { return grid_ != nullptr; }
  // True when the largest length exceeds half the cell width, so neighbours
  // come from every image, not the minimum one.
  bool through_images() const { return grid_ != nullptr && rmax_ > grid_->rmax; }
  const core::Grid* grid() const { return grid_; }
  double largest_length() const { return rmax_; }
  // Kind index (in `atoms.symbols` order) of every atom.
  const std::vector<int>& kinds() const { return kinds_; }
  // Bond length of the kind pair (a, b), symmetric.
  double length(int a, int b) const { return table_[static_cast<std::size_t>(a * nkinds_ + b)]; }

 private:
  const core::Atoms& atoms_;
  const core::Grid* grid_ = nullptr;
  int nkinds_ = 0;
  std::vector<int> kinds_;
  std::vector<double> table_;  // nkinds x nkinds
  double rmax_ = 0;
};

// One-off form: the bonded neighbours of atom `center`.
BondedNeighbours neighbor(const core::Atoms& atoms, int center, const core::BondLengths& bond_lengths);

// Kind index of every atom in `atoms.symbols` order.
std::vector<int> kind_indices(const core::Atoms& atoms);

}  // namespace vitrel::computation
