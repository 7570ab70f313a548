/*
 * Lays an integer grid over a periodic cell, ties its points to representatives inside the cell,
 * and maps atoms onto it. The Discretization constructor is a chain whose order matters: checked
 * input gives the step, the step gives the points per axis and the rounded lattice vectors, and
 * these give the 26 combinations and the marks. Marks are indices into that list of combinations,
 * so the two must stay together. The conversions afterwards are const and only read this state.
 * AtomDiscretization needs a finished Discretization and keeps each centre and radius both rounded
 * and unrounded.
 */
#include "computation/cavity/discretization.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>
#include <tbb/blocked_range2d.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/errors.hpp"
#include "computation/cavity/grid_kernels.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::cavity {

namespace {

// The lattice vectors of a periodic cell; a cell without them has no periodic volume.
std::optional<std::array<core::Vec3, 3>> lattice_vectors(const core::CellInfo& volume) {
  if (const auto* p = volume.parallelepiped()) return p->translation_vectors;
  if (const auto* h = volume.hexagonal()) return h->translation_vectors;
  return std::nullopt;
}

std::string point_text(GridPoint p) { return fmt::format("({}, {}, {})", p.x, p.y, p.z); }

}  // namespace

// The slot of (c1, c2, c3) is 9(c1 + 1) + 3(c2 + 1) + (c3 + 1), less one after the skipped zero:
// slot 0 is -t1 - t2 - t3, slot 12 is -t3, slot 13 is +t3. The opposite of slot k is therefore
// slot 25 - k.
CombinedVectors combine_translation_vectors(const std::array<GridPoint, 3>& t) {
  CombinedVectors combined;
  std::size_t k = 0;
  for (int c1 = -1; c1 <= 1; ++c1)
    for (int c2 = -1; c2 <= 1; ++c2)
      for (int c3 = -1; c3 <= 1; ++c3) {
        if (c1 == 0 && c2 == 0 && c3 == 0) continue;
        combined[k++] = c1 * t[0] + c2 * t[1] + c3 * t[2];
      }
  return combined;
}

void check_discretization_input(const core::CellInfo* volume, int d_max) {
  // The null test has to come first, as the later ones dereference the pointer. Callers unwrap the
  // lattice vectors and the bounding box without testing them again.
  if (volume == nullptr || !volume->periodic || !lattice_vectors(*volume) || !volume->bounding_box())
    throw core::ValueError("Cavities need a periodic cell: the structure has no cell volume.");
  if (d_max < minimum_resolution)
    throw core::ValueError(
        fmt::format("The cavity resolution must be at least {} (got {}).", minimum_resolution, d_max));
}

Discretization::Discretization(core::CellPtr volume_, int d_max_, std::optional<Grid3<std::int8_t>> given,
                               util::Progress& progress)
    : volume(std::move(volume_)), d_max(d_max_) {
  // Checks the member, because the parameter has already been moved from. The dereferences below
  // rely on it.
  check_discretization_input(volume.get(), d_max);
  // An odd resolution drops by one, 65 to 64. The minimum is even, so the result cannot fall below
  // it and the divisor d_max - 4 stays at least 2.
  if (d_max % 2 != 0) d_max -= 1;
  s = *volume->bounding_box();
  s_max = s.maxCoeff();
  s_step = s_max / static_cast<double>(d_max - 4);
  util::messages::print_message({"Step length:", util::repr_double(s_step)});
  d = grid_dims(*volume, d_max);
  util::messages::print_message({fmt::format("Resolution per axis: (x: {:d}, y: {:d}, z: {:d})", d[0], d[1], d[2])});
  // The distance from the first to the last grid point. Index 0 lies at -s_tilde / 2, so the grid
  // is centred on the origin; as d is even, the origin falls half way between two points.
  for (int k = 0; k < 3; ++k) s_tilde[k] = (d[static_cast<std::size_t>(k)] - 1) * s_step;
  const auto lattice = *lattice_vectors(*volume);
  // Rounded to whole steps, halves upwards, so that moving by a lattice vector leads from grid
  // point to grid point.
  for (std::size_t i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) translation_vectors[i][k] = static_cast<int>(std::floor(lattice[i][k] / s_step + 0.5));
  combined_translation_vectors = combine_translation_vectors(translation_vectors);
  // The lattice vectors become the columns, so the inverse turns an offset in grid steps into
  // coefficients of the three vectors. eval() finishes the inverse in a temporary before its own
  // source is overwritten.
  for (int i = 0; i < 3; ++i)
    for (int k = 0; k < 3; ++k) lattice_inverse_(k, i) = translation_vectors[static_cast<std::size_t>(i)][k];
  lattice_inverse_ = lattice_inverse_.inverse().eval();

  if (given) {
    // Only the shape is compared. The marks must have been made with the same order of combined
    // vectors, since they are used as indices into it.
    if (given->dims() != d)
      throw core::ValueError(fmt::format("A discretization grid of shape ({}, {}, {}) does not fit ({}, {}, {}).",
                                         given->dims()[0], given->dims()[1], given->dims()[2], d[0], d[1], d[2]));
    grid = std::move(*given);
  } else {
    build_grid(progress);
  }
  util::messages::print_message({"Translation vectors:", point_text(translation_vectors[0]) + ", " +
                                                             point_text(translation_vectors[1]) + ", " +
                                                             point_text(translation_vectors[2])});
}

void Discretization::build_grid(util::Progress& progress) {
  progress.check_stop();  // a stop asked for during the last stage ends the run before this one
  progress.step("Discretizing the cell");
  Grid3<std::int8_t> g(d);
  const core::CellInfo& cell = *volume;
  const core::TriclinicVolume* parallelepiped = cell.parallelepiped();
  // Every point gets the cell's own inside test on its continuous position.
  tbb::parallel_for(tbb::blocked_range2d<int>(0, d[0], 4, 0, d[1], 64), [&](const tbb::blocked_range2d<int>& r) {
    // Asked once per block of rows, so a stop takes effect within the parallel loop and not only
    // after it.
    progress.check_stop();
    for (int x = r.rows().begin(); x != r.rows().end(); ++x)
      for (int y = r.cols().begin(); y != r.cols().end(); ++y) {
        // Each (x, y) row belongs to one task, so the rows are written without a lock.
        std::int8_t* row = g.row(x, y);
        core::Vec3 p(x * s_step - s_tilde[0] / 2, y * s_step - s_tilde[1] / 2, 0.0);
        for (int z = 0; z < d[2]; ++z) {
          p[2] = z * s_step - s_tilde[2] / 2;
          // The qualified name calls the parallelepiped's own test directly, without virtual
          // dispatch, in this innermost loop.
          const bool inside = parallelepiped ? parallelepiped->TriclinicVolume::is_inside(p) : cell.is_inside(p);
          row[z] = inside ? 0 : 1;
        }
      }
  });
  // Needs the finished inside test of the whole grid: up to here the values are only 0 (inside)
  // and 1 (outside), while representative() reads any nonzero value as -(k + 1).
  mark_translation_vectors(g, combined_translation_vectors, progress);
  grid = std::move(g);
}

// Repeats the constructor's evening and formula, and must stay in agreement with it: 64 and 65
// both give the longest side divided by 60.
double Discretization::step_length(const core::CellInfo& volume, int d_max) {
  check_discretization_input(&volume, d_max);
  if (d_max % 2 != 0) d_max -= 1;
  return volume.bounding_box()->maxCoeff() / static_cast<double>(d_max - 4);
}

GridDims Discretization::grid_dims(const core::CellInfo& volume, int d_max) {
  check_discretization_input(&volume, d_max);
  if (d_max % 2 != 0) d_max -= 1;
  const core::Vec3 sides = *volume.bounding_box();
  const double step = sides.maxCoeff() / static_cast<double>(d_max - 4);
  GridDims dims{};
  for (int k = 0; k < 3; ++k) {
    // With sides 30, 20 and 10.5 and d_max 64 the step is 0.5, giving 64, 44 and 25 points, the
    // last then raised to 26. The evening also absorbs a quotient that rounds to just below a
    // whole number on the longest side, which still ends at d_max.
    const double points = std::floor(sides[k] / step) + 4;
    // Written as a negation so that NaN is refused too, and tested before the cast, which is
    // undefined for values an int cannot hold.
    if (!(points < std::numeric_limits<int>::max() / 2)) throw core::ValueError("The cavity grid is too large.");
    auto& n = dims[static_cast<std::size_t>(k)];
    n = static_cast<int>(points);
    if (n % 2 != 0) n += 1;
  }
  return dims;
}

GridPoint Discretization::representative(GridPoint point) const {
  if (grid.contains(point)) {
    const int value = grid(point);
    // A mark of -1 selects slot 0 and a mark of -26 selects slot 25.
    return value == 0 ? point : point + combined_translation_vectors[static_cast<std::size_t>(-value - 1)];
  }
  // Within a cell of the grid one combined vector leads into it; any grid point
  // of the class leads on to the representative.
  for (const GridPoint& v : combined_translation_vectors)
    if (grid.contains(point + v)) return representative(point + v);
  const core::Vec3 from_centre(point.x - (d[0] - 1) / 2.0, point.y - (d[1] - 1) / 2.0, point.z - (d[2] - 1) / 2.0);
  // Coefficients of the offset from the centre; rounding them tells how many lattice vectors to
  // remove. With t1 = (20, 0, 0), 24 points along x and x = 75, the offset 63.5 gives 3.175, so
  // three vectors are removed and x becomes 15.
  const core::Vec3 f = lattice_inverse_ * from_centre;
  GridPoint best = point;
  std::int64_t best_distance = std::numeric_limits<std::int64_t>::max();
  // Rounding the coefficients alone can miss the grid in a skewed cell, so the neighbouring whole
  // coefficients are tried as well.
  for (int a = -1; a <= 1; ++a)
    for (int b = -1; b <= 1; ++b)
      for (int c = -1; c <= 1; ++c) {
        const GridPoint q = point - static_cast<int>(std::lround(f[0]) + a) * translation_vectors[0] -
                            static_cast<int>(std::lround(f[1]) + b) * translation_vectors[1] -
                            static_cast<int>(std::lround(f[2]) + c) * translation_vectors[2];
        if (!grid.contains(q)) continue;
        std::int64_t distance = 0;
        for (int k = 0; k < 3; ++k) {
          // Twice the offset from the centre, which keeps it whole although the centre lies
          // between two points: 15 of 24 gives 30 - 23 = 7. The squares need 64 bits on large
          // grids.
          const std::int64_t u = 2 * std::int64_t{q[k]} - (d[static_cast<std::size_t>(k)] - 1);
          distance += u * u;
        }
        // On equal distances the first candidate stays, so the choice is deterministic.
        if (distance < best_distance) best_distance = distance, best = q;
      }
  // best still holds the outside starting point if no candidate was in the grid.
  if (!grid.contains(best)) throw ArithmeticError("Could not determine an equivalent point inside the volume");
  return representative(best);
}

// Walks towards the grid centre one lattice vector at a time, then follows the mark found there.
// With t1 = (20, 0, 0) and 24 points, x = 75 passes 55 and 35 and stops at 15, if y and z are
// central.
GridPoint Discretization::get_equivalent_point_in_volume(GridPoint point) const {
  std::array<core::Vec3, 3> unit;
  for (std::size_t i = 0; i < 3; ++i) {
    const core::Vec3 t(translation_vectors[i].x, translation_vectors[i].y, translation_vectors[i].z);
    unit[i] = t / t.norm();
  }
  // In a skewed cell the steps towards the centre can overshoot the grid and
  // swing back and forth; then the point is wrapped by its fractional
  // coordinates in the discrete lattice instead (any grid point of the class
  // leads to the same representative).
  for (int attempt = 0; !grid.contains(point); ++attempt) {
    if (attempt == 64) return representative(point);
    core::Vec3 towards(d[0] / 2.0 - point.x, d[1] / 2.0 - point.y, d[2] / 2.0 - point.z);
    towards /= towards.norm();
    std::size_t best = 0;
    double best_dot = towards.dot(unit[0]);
    for (std::size_t i = 1; i < 3; ++i) {
      const double dot = towards.dot(unit[i]);
      // Compared by magnitude, because a vector pointing away from the centre serves as well when
      // subtracted.
      if (std::abs(dot) > std::abs(best_dot)) best = i, best_dot = dot;
    }
    // Both vectors have length one, so this is -1, 0 or 1. Zero means that no lattice direction is
    // within 60 degrees of the line to the centre; with perpendicular vectors this cannot happen,
    // as the largest magnitude is then at least 0.577.
    const int steps = static_cast<int>(std::nearbyint(best_dot));  // halves to even
    if (steps == 0) throw ArithmeticError("Could not determine an equivalent point inside the volume");
    point += steps * translation_vectors[best];
  }
  const int value = grid(point);
  if (value == 0) return point;
  return point + combined_translation_vectors[static_cast<std::size_t>(-value - 1)];
}

GridPoint Discretization::continuous_to_discrete(const core::Vec3& point, bool result_inside_volume) const {
  GridPoint p;
  // The origin of an axis with 24 points has the index coordinate 11.5 and goes to 12. Without
  // result_inside_volume the index may lie outside the grid.
  for (int k = 0; k < 3; ++k) p[k] = static_cast<int>(std::floor((point[k] + s_tilde[k] / 2) / s_step + 0.5));
  return result_inside_volume ? representative(p) : p;
}

long long Discretization::continuous_to_discrete(double value, int unit_exponent) const {
  return static_cast<long long>(std::floor(value / std::pow(s_step, unit_exponent) + 0.5));
}

core::Vec3 Discretization::discrete_to_continuous(const core::Vec3& point, bool result_inside_volume) const {
  core::Vec3 p = point;
  if (result_inside_volume) {
    const GridPoint rounded{static_cast<int>(std::nearbyint(p[0])), static_cast<int>(std::nearbyint(p[1])),
                            static_cast<int>(std::nearbyint(p[2]))};
    // Only whole points have a representative, so the fraction is set aside and added back: 25.3
    // whose point 25 is represented by 5 becomes 5.3.
    const core::Vec3 remainder = p - core::Vec3(rounded.x, rounded.y, rounded.z);
    const GridPoint inside = representative(rounded);
    p = core::Vec3(inside.x, inside.y, inside.z) + remainder;
  }
  return grid_to_angstrom(p, s_step, d);
}

core::Vec3 Discretization::grid_to_angstrom(const core::Vec3& point, double step, const GridDims& dims) {
  core::Vec3 out;
  for (int k = 0; k < 3; ++k) out[k] = point[k] * step - (dims[static_cast<std::size_t>(k)] - 1) * step / 2;
  return out;
}

core::Vec3 Discretization::grid_to_angstrom(const core::CellInfo& volume, int d_max, const core::Vec3& point) {
  return grid_to_angstrom(point, step_length(volume, d_max), grid_dims(volume, d_max));
}

core::Vec3 Discretization::discrete_to_continuous(GridPoint point, bool result_inside_volume) const {
  return discrete_to_continuous(core::Vec3(point.x, point.y, point.z), result_inside_volume);
}

core::Positions Discretization::discrete_to_continuous(const core::Positions& points, bool result_inside_volume) const {
  core::Positions out(points.rows(), 3);
  // Each row is moved on its own, so with result_inside_volume neighbouring points may be shifted
  // by different lattice vectors.
  for (Eigen::Index i = 0; i < points.rows(); ++i)
    out.row(i) = discrete_to_continuous(core::Vec3(points.row(i).transpose()), result_inside_volume).transpose();
  return out;
}

double Discretization::discrete_to_continuous(double value, int unit_exponent) const {
  return value * std::pow(s_step, unit_exponent);
}

std::array<core::Vec3, 3> Discretization::lattice_in_steps() const {
  auto lattice = *lattice_vectors(*volume);
  for (auto& v : lattice) v /= s_step;
  return lattice;
}

std::string Discretization::repr() const { return fmt::format("{} d_max={}", volume->description(), d_max); }

void check_cutoff_radii(const std::vector<double>& radii) {
  for (std::size_t i = 0; i < radii.size(); ++i)
    if (!(std::isfinite(radii[i]) && radii[i] > 0))
      throw core::ValueError(
          fmt::format("Cutoff radii must be positive numbers: atom {} has {}.", i + 1, util::repr_double(radii[i])));
}

AtomDiscretization::AtomDiscretization(const core::Atoms& atoms, const Discretization& discretization,
                                       core::Spheres spheres_)
    : spheres(spheres_), radii_as_indices(atoms.radii_as_indices) {
  // Comes before any radius is converted to steps, so the rounding to int below never sees NaN or
  // infinity.
  check_cutoff_radii(atoms.radii());
  discrete_positions.reserve(static_cast<std::size_t>(atoms.sorted_positions.rows()));
  for (Eigen::Index i = 0; i < atoms.sorted_positions.rows(); ++i) {
    // The grid is centred on the origin; a structure kept in the 0 ... 1 range
    // (CIF, extended xyz) is wrapped into the centred cell first.
    const core::Vec3 position =
        discretization.volume->get_equivalent_point(core::Vec3(atoms.sorted_positions.row(i).transpose()), 0.5);
    // The plain nearest index, not its representative: an atom near the cell's face may sit on a
    // point just outside it, close to its true centre.
    const GridPoint p = discretization.continuous_to_discrete(position);
    if (!discretization.grid.contains(p))
      throw core::ValueError(
          fmt::format("An atom lies outside the cavity grid at {}.", util::repr_double(position[0])));
    discrete_positions.push_back(p);
    core::Vec3 steps;
    // The same expression that continuous_to_discrete rounds, so the discrete position is this one
    // rounded.
    for (int k = 0; k < 3; ++k) steps[k] = (position[k] + discretization.s_tilde[k] / 2) / discretization.s_step;
    exact_positions.push_back(steps);
  }
  for (const double r : atoms.sorted_radii) {
    // A radius under half a step becomes 0 here, while exact_radii keeps its true length.
    sorted_discrete_radii.push_back(static_cast<int>(discretization.continuous_to_discrete(r)));
    exact_radii.push_back(r / discretization.s_step);
  }
  // max_radius() reads the first entry, so it depends on the loop above and on the descending
  // order of sorted_radii.
  util::messages::print_message({"Maximum radius:", std::to_string(max_radius())});

  // Per element the radius the grid points are judged by: the true one, or
  // the whole number of steps it was rounded to.
  sphere_grid.spheres = spheres;
  sphere_grid.step_length = discretization.s_step;
  const auto& radii = atoms.radii();
  for (const auto& symbol : atoms.elements_kind) {
    // The first atom of an element supplies the radius for the whole element; a kind without atoms
    // gets no entry.
    const auto at = std::find(atoms.elements.begin(), atoms.elements.end(), symbol);
    if (at == atoms.elements.end()) continue;
    const double r = radii[static_cast<std::size_t>(at - atoms.elements.begin())];
    // With a step of 0.5 a radius of 2.6 stays 2.6 for exact spheres and becomes 5 steps, or 2.5,
    // otherwise.
    const double used =
        spheres == core::Spheres::exact ? r : static_cast<double>(discretization.continuous_to_discrete(r)) *
                                                  discretization.s_step;
    sphere_grid.radii.emplace_back(symbol, used);
  }
  util::messages::print_message({"Spheres:", core::to_string(spheres)});
  util::messages::print_message({"Radii on the grid:", core::radii_text(sphere_grid.radii)});
}

}  // namespace vitrel::cavity
