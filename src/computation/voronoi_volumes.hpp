#pragma once
// Per-atom volumes of the radical (Laguerre) Voronoi tessellation of a periodic
// cell, computed by voro++. voro++ takes lower-triangular cells (a along x, b in
// the xy plane), so the cell is rotated, and reduced, into that form first; a
// truncated-octahedron cell is tessellated on its body-centred lattice.
#include <map>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

struct VoronoiSettings {
  // Radius per element symbol; elements not listed take their covalent radius.
  // Equal radii for all atoms give the ordinary Voronoi tessellation.
  std::map<std::string, double> radii;
};

struct VoronoiElementStats {
  std::string element;
  int atoms = 0;
  double mean = 0, stddev = 0, min = 0, max = 0;  // Angstrom^3; stddev of the population
};

// Per atom (file order): radius used and cell volume. An atom whose weighted
// cell is empty (a small sphere deep inside large ones) has volume 0.
struct VoronoiVolumes {
  std::vector<double> radii;
  std::vector<double> volumes;  // Angstrom^3
  double cell_volume = 0;
  std::vector<VoronoiElementStats> elements;  // in `atoms.symbols` order
};

// ValueError for a structure without a periodic parallelepiped cell, without
// atoms, with a non-finite position, with a negative or non-finite radius, or
// whose cells do not fill the cell (two atoms of equal radius at one point);
// KeyError for a radius given for an element the structure does not have.
VoronoiVolumes voronoi_volumes(const core::Atoms& atoms, const VoronoiSettings& settings = {});

// The `voronoi` record: every atom's volume and radius.
core::VoronoiGroup voronoi_group(const VoronoiVolumes& volumes);

}  // namespace vitrel::computation
