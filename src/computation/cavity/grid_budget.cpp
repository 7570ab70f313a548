/*
 * Turns a cell and a resolution into two independent checks that return silently or throw
 * core::ValueError. The memory check multiplies the grid dimensions into bytes and compares them
 * with the available figure. The fineness check solves the step formula for the largest resolution
 * and compares against that. Neither keeps state, so their order is free.
 */
#include "computation/cavity/grid_budget.hpp"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "computation/cavity/discretization.hpp"
#include "core/errors.hpp"

namespace vitrel::cavity {

std::uint64_t cavity_grid_bytes(const core::CellInfo& volume, int resolution) {
  const GridDims d = Discretization::grid_dims(volume, resolution);
  // Widened before multiplying: 1300 points per axis give 2.197e9, already beyond a 32-bit int.
  return static_cast<std::uint64_t>(d[0]) * static_cast<std::uint64_t>(d[1]) * static_cast<std::uint64_t>(d[2]) *
         cavity_grid_bytes_per_point;
}

void check_grid_memory(std::uint64_t needed, const std::optional<util::AvailableMemory>& available, int resolution) {
  // An estimate equal to the available bytes still passes.
  if (!available || needed <= available->bytes) return;
  throw core::ValueError(fmt::format(
      "The cavity grids at resolution {} need at least {}, but only {} is available ({}): choose a lower "
      "resolution.",
      resolution, util::memory_text(static_cast<double>(needed)),
      util::memory_text(static_cast<double>(available->bytes)), available->source));
}

void check_grid_memory(const core::CellInfo& volume, int resolution) {
  check_grid_memory(cavity_grid_bytes(volume, resolution), util::available_memory(), resolution);
}

int finest_sensible_resolution(const core::CellInfo& volume, double smallest_radius) {
  // The step is s_max / (resolution - 4) (an odd resolution counts as the even one below).
  const double s_max = volume.bounding_box()->maxCoeff();
  // With s_max 20 and radius 2.5 this is 4 + 200 * 20 / 2.5 = 1604.
  const double finest = std::floor(4 + max_steps_per_radius * s_max / smallest_radius);
  // Converting a double beyond int's range is undefined, so a tiny radius yields the largest int
  // instead.
  return finest < std::numeric_limits<int>::max() ? static_cast<int>(finest) : std::numeric_limits<int>::max();
}

void check_resolution_fineness(const core::CellInfo& volume, int resolution, double smallest_radius) {
  const int finest = finest_sensible_resolution(volume, smallest_radius);
  // If the finest is 1604, then 1605 counts as 1604 and passes, while 1606 is refused.
  const int effective = resolution % 2 != 0 ? resolution - 1 : resolution;
  if (effective <= finest) return;
  throw core::ValueError(fmt::format(
      "Resolution {} gives a grid step of {:.3g} A, below 1/{:g} of the smallest cutoff radius ({:g} A): no finer "
      "step changes the cavities, it only costs memory and time. The finest sensible resolution for this cell is "
      "{}; insist with cavities --force (force=True in Python).",
      resolution, Discretization::step_length(volume, resolution), max_steps_per_radius, smallest_radius, finest));
}

}  // namespace vitrel::cavity
