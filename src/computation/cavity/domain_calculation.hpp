#pragma once
// Cavity domains of one frame: the connected regions of grid points inside the
// cell that lie outside every atom's cutoff sphere, with their volumes, centres,
// surface cells, gyration-tensor shapes and triangle surfaces.
#include <cstdint>
#include <memory>
#include <vector>

#include "computation/cavity/cavity_triangles.hpp"
#include "computation/cavity/discretization.hpp"
#include "computation/cavity/grid_kernels.hpp"
#include "computation/cavity/gyration.hpp"
#include "computation/cavity/search_grid.hpp"
#include "computation/cavity/split_and_merge.hpp"
#include "computation/cavity/stage_times.hpp"
#include "core/results.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// Gyration parameters of n objects, converted to Angstrom.
struct ShapeList {
  core::Positions mass_centers;  // n x 3, moved into the cell
  std::vector<double> squared_gyration_radii, asphericities, acylindricities, anisotropies;
};

class DomainCalculation {
 public:
  // Computes everything, triangles included.
  DomainCalculation(std::shared_ptr<const Discretization> discretization,
                    std::shared_ptr<const AtomDiscretization> atom_discretization,
                    util::Progress& progress = util::no_progress(), StageTimes* times = nullptr);

  std::shared_ptr<const Discretization> discretization;
  std::shared_ptr<const AtomDiscretization> atom_discretization;
  // 0 outside the cell, k + 1 in the sphere of sorted atom k, -(i + 1) in domain i.
  // A surface-based cavity calculation may take it over (then it is empty).
  Grid3<std::int32_t> grid;
  // Nearest-atom squared distances (grid units) inside the cell, and the atoms'
  // search structure; the cavity calculations use both.
  // A centre-based cavity calculation may use them up (then null).
  std::shared_ptr<DistanceGrid> atom_distances;
  std::shared_ptr<const SearchGrid> atom_search;

  Areas areas;                      // each domain's boxes
  std::vector<GridPoint> centers;   // per domain: its point farthest from the atoms
  SurfaceCells surface_point_list;  // per domain: its surface cells
  std::vector<int> cyclic_area_indices;
  std::vector<double> domain_volumes;          // Angstrom^3
  std::vector<std::int64_t> critical_domains;  // single-point domains
  std::vector<double> characteristic_radii;
  ShapeList shapes;
  std::vector<Mesh> domain_triangles;
  std::vector<double> domain_surface_areas;

  std::size_t number() const { return centers.size(); }
  const std::vector<Mesh>& triangles() const { return domain_triangles; }
};

// Stands in for a domain calculation when only stored domains are at hand: their
// centres are all a centre-based cavity calculation needs.
class FakeDomainCalculation {
 public:
  // Throws core::ValueError when the results hold no domains.
  FakeDomainCalculation(std::shared_ptr<const Discretization> discretization,
                        std::shared_ptr<const AtomDiscretization> atom_discretization, const core::Results& results);

  std::shared_ptr<const Discretization> discretization;
  std::shared_ptr<const AtomDiscretization> atom_discretization;
  std::vector<GridPoint> centers;
};

// (3V / (4 pi))^(1/3).
double characteristic_radius(double volume);

// The atoms' search structure: every atom with its 26 periodic images.
std::shared_ptr<SearchGrid> make_atom_search(const Discretization& discretization, const AtomDiscretization& atoms);

// Nearest-atom distances of every point inside the cell.
DistanceGrid nearest_atom_distances(const Discretization& discretization, const AtomDiscretization& atoms,
                                    const SearchGrid& search, util::Progress& progress = util::no_progress());

// Converts grid-unit gyration parameters of objects (mean moved into the cell).
ShapeList shape_list(const Discretization& discretization, const std::vector<GyrationParameters>& shapes);

}  // namespace vitrel::cavity
