#pragma once
// The pore space of a periodic structure for a probe of given radius, measured
// as porous-materials tools do, on a grid laid along the lattice vectors:
// every grid point gets its exact distance to the nearest atom surface
// (periodic images included). From that field: where the probe centre fits,
// which of it percolates through the cell (periodic union-find that tracks
// the lattice translation of every cycle), the accessible surface (points
// sampled on the atoms' spheres grown by the probe radius), the volume the
// probe spheres occupy and the pore-size distribution (every free point takes
// the largest grid-centred empty sphere containing it), the largest included
// sphere and the largest sphere that travels through the cell.
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

struct PoreSettings {
  double probe_radius = 0;  // Angstrom
  int resolution = 128;     // grid points along the longest lattice vector
  // Atom radii: absent (every atom `default_radius`), one radius, or per element.
  core::CutoffRadiiSetting radii;
  double default_radius = 2.8;
  double bin_width = 0.1;  // of the pore-size distribution, diameter in Angstrom
  // Sample points per A^2 of the grown atom spheres for the surface areas.
  double surface_samples = 25;
};

// Every refusal before work starts: atoms, a periodic parallelepiped cell, the
// radii (core::KeyError for an element without one), a probe radius >= 0, a
// resolution of 4 ... 2048, a bin width > 0 and the grids' memory against what
// is available (core::ValueError naming the rule broken).
void check_pore_input(const core::Atoms& atoms, const PoreSettings& settings);

// Grid points along a, b, c for `resolution` (at least 4 each).
std::array<int, 3> pore_grid_dims(const core::Atoms& atoms, int resolution);

core::PoresGroup pore_analysis(const core::Atoms& atoms, const PoreSettings& settings,
                               util::Progress& progress = util::no_progress());

// The pore-size distribution as text, one line per diameter bin: its edges,
// the free volume whose largest containing sphere falls in it, that as a
// fraction of the free volume, the fraction in pores at least as wide as the
// bin's lower edge, and dV/dD.
std::string pore_size_text(const core::PoresGroup& pores);

}  // namespace vitrel::cavity
