#pragma once
// What a cavity calculation at a resolution will cost, checked before any grid
// is allocated: the memory of the grids it holds at once, and a grid step so
// far below the cutoff radii that it buys no accuracy.
#include <cstdint>
#include <optional>

#include "core/cell.hpp"
#include "util/available_memory.hpp"

namespace vitrel::cavity {

// Bytes per grid point at the calculation's peak (the surface-based and then
// the centre-based marking): the 8-bit discretization grid, one 32-bit cavity
// grid (the domain grid taken over, then reused), the 16-bit nearest-atom
// distances kept for the centre-based cavities, and the working distances,
// 32-bit when an atom distance exceeds 16 bits. Meshes and per-domain lists
// come on top and grow with the structure, so this is a lower bound.
inline constexpr std::uint64_t cavity_grid_bytes_per_point = 1 + 4 + 2 + 4;

// Grid points per smallest cutoff radius beyond which the resolution is
// refused without force: at 200 steps the sphere volumes are resolved far
// below 1 %, finer than the atom positions themselves are known.
inline constexpr double max_steps_per_radius = 200;

std::uint64_t cavity_grid_bytes(const core::CellInfo& volume, int resolution);

// Refuses (core::ValueError) an estimate above what is available, naming both
// and the limit that gave the figure; nothing is refused when no figure is known.
void check_grid_memory(std::uint64_t needed, const std::optional<util::AvailableMemory>& available, int resolution);
// The same with this process's available memory.
void check_grid_memory(const core::CellInfo& volume, int resolution);

// The largest resolution whose grid step is at least smallest_radius / max_steps_per_radius.
int finest_sensible_resolution(const core::CellInfo& volume, double smallest_radius);
// Refuses a finer resolution, naming the step, the radius and the largest resolution allowed.
void check_resolution_fineness(const core::CellInfo& volume, int resolution, double smallest_radius);

}  // namespace vitrel::cavity
