#pragma once
// Cell-list neighbour search in normalised coordinates (the cell spans -1 ... 1
// on each axis, V holds half the lattice vectors as columns). The grid has 30
// cells per axis; a search returns the minimum images within a radius, in the
// order a plain selection sort on the distance leaves them.
#include <array>
#include <span>
#include <vector>

#include "core/cell.hpp"

namespace vitrel::core {

using Shift = std::array<int, 3>;

// G = V^T V: a normalised difference s has the length sqrt(s^T G s).
Mat3 metric(const Mat3& V);
// Cell volume 8 |det V|, halved for a truncated octahedron.
double volume(const Mat3& V, bool truncated = false);
// Half the smallest perpendicular width of the cell: the largest radius for
// which the minimum image is unique.
double d(const Mat3& V, bool truncated = false);
// |a| when b >= 0, else -|a|.
double sign(double a, double b);

// The order in which a selection sort leaves `d` (for each position k from the
// first, the first strictly smallest entry from k on is swapped into k):
// d[order[0]], d[order[1]], ... ascend, and entries at equal distance come in
// exactly the selection sort's order. O(n log n) through a tournament tree that
// replays the swaps; `d` must hold no NaN.
void selection_sort_order(std::span<const double> d, std::vector<std::size_t>& order);

// Result of one neighbour search: parallel arrays sorted by distance.
struct NeighbourList {
  std::vector<int> inei;      // atom indices
  std::vector<double> d;      // distances, Angstrom
  std::vector<Vec3> coords;   // wrapped normalised differences c_j - c_ic - 2 shift
  std::vector<Shift> shifts;  // image of j = position of j minus shift lattice vectors
  void clear() {
    inei.clear();
    d.clear();
    coords.clear();
    shifts.clear();
  }
  std::size_t size() const { return inei.size(); }

  // Reused by the sort of each search, so a search allocates nothing once warm.
  struct SortBuffers {
    std::vector<std::size_t> order;
    std::vector<int> inei;
    std::vector<double> d;
    std::vector<Vec3> coords;
    std::vector<Shift> shifts;
  } sort_buffers;
};

class Grid {
 public:
  static constexpr int grid_size = 30;

  // Normalised coordinates beyond this many units are refused: shifts must fit
  // an int and differences keep sub-ulp precision of a cell.
  static constexpr double max_normalised = 1e9;

  static constexpr double max_image_span = 64;

  // Builds the grid at once. Coordinates outside -1 ... 1 are placed by their
  // periodic image; non-finite coordinates and ones beyond max_normalised are
  // refused with ValueError.
  Grid(Positions centres, const Mat3& vectors, bool truncated = false);

  Positions centres;
  Mat3 vectors;
  Mat3 metric;
  bool truncated = false;
  int nmol = 0;
  std::vector<std::array<int, 3>> grid_co;  // per atom its cell, each index 1 ... 30
  double cell_width = 0;                    // 2 rmax / 30, Angstrom
  double rmax = 0;

  // Results of the last `neighbours` call on this object.
  std::vector<int> inei;
  std::vector<double> d;
  std::vector<Vec3> coords;
  std::vector<Shift> shifts;

  void make_grid();
  // Atoms j with first <= j <= last, j != ic, within radius of atom ic; fills the
  // members above. A radius beyond rmax (not in a truncated octahedron) finds
  // every periodic image within it: an atom may come several times with
  // different shifts, and ic itself through its own images. Radii reaching
  // more than max_image_span cell widths along an axis (an infinite one, say)
  // give the minimum images only, as the search has no bound otherwise.
  void neighbours(int ic, double radius, int first, int last);
  // Same search into a caller-owned buffer (reused between calls); safe to run
  // concurrently on one grid.
  void neighbours(int ic, double radius, int first, int last, NeighbourList& out) const;
  // Moves an atom from the cell of its old normalised position to the cell of
  // the new one. Prints "Not found {} in grid : Grid.update_grid" and throws
  // KeyError when the atom is not in the old cell.
  void update_grid(int atom, double old_x, double old_y, double old_z, double new_x, double new_y, double new_z);

  // Atoms of one cell in insertion order; indices 1 ... 30 on each axis.
  std::span<const int> cell(int ix, int iy, int iz) const;

 private:
  static int axis_index(double x);
  static int linear(int ix, int iy, int iz) {  // 1-based cell indices
    return ((ix - 1) * grid_size + (iy - 1)) * grid_size + (iz - 1);
  }
  // Cells as one contiguous array in CSR form: the atoms of linear cell k are
  // cell_atoms_[cell_start_[k] ... cell_start_[k + 1]).
  std::vector<int> cell_start_;
  std::vector<int> cell_atoms_;
  // The centres in the same order, so a search streams through memory.
  std::vector<std::array<double, 3>> cell_centres_;
  // Every cell lists its atoms in ascending index order (true until an update),
  // so a search can jump to the first index of interest.
  bool cells_ascending_ = true;
  // Per axis the largest normalised component of a vector of unit length.
  std::array<double, 3> image_reach_{};
  NeighbourList scratch_;
  void cell_neighbours(int ic, double radius, int first, int last, NeighbourList& out) const;
  void image_neighbours(int ic, double radius, int first, int last, NeighbourList& out) const;
};

}  // namespace vitrel::core
