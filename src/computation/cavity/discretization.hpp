#pragma once
// The integer grid laid over a periodic cell: step length, points per axis,
// discrete lattice vectors and the 8-bit discretization grid, which marks every
// point as the one representative of its periodic class inside the cell (0) or
// names the combined lattice vector that leads to that representative
// (-(k + 1)). Also the atoms of a structure mapped onto the grid.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "computation/cavity/grid.hpp"
#include "core/atoms.hpp"
#include "core/cavity_results.hpp"
#include "core/cell.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// The 26 combinations c1 t1 + c2 t2 + c3 t3, c in {-1, 0, 1}^3 without (0, 0, 0),
// c1 slowest and c3 fastest. The order is part of the cache file format.
using CombinedVectors = std::array<GridPoint, 26>;
CombinedVectors combine_translation_vectors(const std::array<GridPoint, 3>& vectors);

// The smallest resolution with a defined step length (d_max - 4 > 0, even).
inline constexpr int minimum_resolution = 6;

// Throws core::ValueError with the rule that is broken when a cell cannot carry
// a discretization (absent, without periodic volume) or the resolution is below
// the minimum. Called before any work.
void check_discretization_input(const core::CellInfo* volume, int d_max);

class Discretization {
 public:
  // With `grid` the finished discretization grid is taken as given (its shape
  // must be `d`); otherwise it is built, which is the expensive part.
  Discretization(core::CellPtr volume, int d_max, std::optional<Grid3<std::int8_t>> grid = std::nullopt,
                 util::Progress& progress = util::no_progress());
  Discretization(Discretization&&) noexcept = default;
  Discretization& operator=(Discretization&&) noexcept = default;

  core::CellPtr volume;
  int d_max = 0;  // requested resolution, made even
  core::Vec3 s;   // the cell's side lengths (bounding box)
  double s_max = 0;
  double s_step = 0;
  GridDims d{0, 0, 0};
  core::Vec3 s_tilde;  // (d - 1) * s_step
  std::array<GridPoint, 3> translation_vectors;
  CombinedVectors combined_translation_vectors;
  Grid3<std::int8_t> grid;

  // Representative inside the cell of any integer point (also outside the grid).
  // Throws ArithmeticError "Could not determine an equivalent point inside the
  // volume" when no lattice step leads towards the grid centre.
  GridPoint get_equivalent_point_in_volume(GridPoint point) const;
  // The same representative, found for a point outside the grid by its
  // fractional coordinates in the discrete lattice (never fails for a point
  // within a few cells of the grid). The kernels use this one.
  GridPoint representative(GridPoint point) const;
  // The combined vector stored for a grid point holding a negative value.
  GridPoint get_translation_vector(GridPoint point) const {
    return combined_translation_vectors[static_cast<std::size_t>(-grid(point) - 1)];
  }

  // Nearest grid index, halves rounded up.
  GridPoint continuous_to_discrete(const core::Vec3& point, bool result_inside_volume = false) const;
  // floor(v / s_step^unit_exponent + 0.5)
  long long continuous_to_discrete(double value, int unit_exponent = 1) const;
  // A (possibly fractional) grid point in Angstrom. Moved into the cell first
  // when asked: rounded (halves to even), replaced by its representative, with
  // the fractional remainder added back.
  core::Vec3 discrete_to_continuous(const core::Vec3& point, bool result_inside_volume = false) const;
  core::Vec3 discrete_to_continuous(GridPoint point, bool result_inside_volume = false) const;
  core::Positions discrete_to_continuous(const core::Positions& points, bool result_inside_volume = false) const;
  // value * s_step^unit_exponent (2: a squared length, 3: a volume).
  double discrete_to_continuous(double value, int unit_exponent = 1) const;

  // The cell's description followed by " d_max=" and the even resolution.
  std::string repr() const;
  // The cell's lattice vectors in grid steps, unrounded.
  std::array<core::Vec3, 3> lattice_in_steps() const;

  // Grid points per axis of the discretization of `volume` at `d_max`, without
  // building anything.
  static GridDims grid_dims(const core::CellInfo& volume, int d_max);
  // Its step length (Angstrom).
  static double step_length(const core::CellInfo& volume, int d_max);
  // A (possibly fractional) grid point of a grid of `dims` points of `step`
  // Angstrom in Angstrom, relative to the cell centre: p * step - (dims - 1) * step / 2.
  static core::Vec3 grid_to_angstrom(const core::Vec3& point, double step, const GridDims& dims);
  // The same on the discretization of `volume` at `d_max`, without building it.
  static core::Vec3 grid_to_angstrom(const core::CellInfo& volume, int d_max, const core::Vec3& point);

 private:
  void build_grid(util::Progress& progress);
  core::Mat3 lattice_inverse_;  // grid units -> lattice coefficients
};

// Atoms on the grid, in the record's order of descending cutoff radius.
// The discrete positions and radii serve the searches of every mode; with
// exact spheres the points are judged by the true centres and radii as well.
class AtomDiscretization {
 public:
  // Throws core::ValueError when a cutoff radius is not a positive finite number.
  AtomDiscretization(const core::Atoms& atoms, const Discretization& discretization,
                     core::Spheres spheres = core::Spheres::grid);

  core::Spheres spheres = core::Spheres::grid;
  std::vector<GridPoint> discrete_positions;  // order of atoms.sorted_positions
  std::vector<int> sorted_discrete_radii;     // order of atoms.sorted_radii
  std::vector<int> radii_as_indices;          // copy of atoms.radii_as_indices
  // In grid steps, unrounded (filled in either mode): the centres in the order
  // of discrete_positions, the radii in the order of sorted_discrete_radii.
  std::vector<core::Vec3> exact_positions;
  std::vector<double> exact_radii;
  // The mode, the step and per element the radius the points are judged by.
  core::SphereGrid sphere_grid;

  int max_radius() const { return sorted_discrete_radii.empty() ? 0 : sorted_discrete_radii.front(); }
};

// Throws core::ValueError unless every radius is a positive finite number.
void check_cutoff_radii(const std::vector<double>& radii);

}  // namespace vitrel::cavity
