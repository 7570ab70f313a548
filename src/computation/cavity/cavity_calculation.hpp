#pragma once
// Cavities of one frame. Surface-based: each domain grown by the points of the
// atom spheres that are nearer to the domain than to any atom centre.
// Centre-based: the points nearer to a domain's centre than to any atom centre.
// Cavities that touch (also across the periodic boundary) form multicavities,
// whose volumes, surfaces and, on request, gyration-tensor shapes are reported.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "computation/cavity/domain_calculation.hpp"

namespace vitrel::cavity {

struct CavityOptions {
  bool use_surface_points = true;
  bool gyration_tensor_parameters = false;
  // Surface-based only: take over the domain calculation's grid instead of
  // copying it (its grid is then empty). Saves one grid of memory.
  bool take_domain_grid = false;
  // Use up the domain calculation's nearest-atom distances (then null) instead
  // of copying them. Saves one grid of memory; for the last calculation.
  bool take_atom_distances = false;
  // Free the cavity grid once measured (the meshes come from a compact copy).
  bool release_grid = false;
  // Leave the meshes to compute_triangles(), e.g. until other grids are freed.
  bool defer_triangles = false;
  // Centre-based: a grid no longer needed (e.g. another calculation's) to be
  // cleared and used instead of a new one; fresh pages cost the kernel far
  // more than clearing mapped ones. Taken (left empty) when its shape fits.
  Grid3<std::int32_t>* spare_grid = nullptr;
  Grid3<std::int16_t>* spare_compact_grid = nullptr;
  // Marks in 16 bits (compact_grid3 instead of grid3) when they fit and no
  // shapes are asked for (the shapes' split needs 32-bit labels); a domain
  // grid taken over is narrowed as it is read.
  bool compact_grid = false;
};

class CavityCalculation {
 public:
  CavityCalculation(DomainCalculation& domains, const CavityOptions& options,
                    util::Progress& progress = util::no_progress(), StageTimes* times = nullptr);
  // Centre-based only (throws core::ValueError when surface points are asked for).
  CavityCalculation(const FakeDomainCalculation& domains, const CavityOptions& options,
                    util::Progress& progress = util::no_progress(), StageTimes* times = nullptr);

  std::shared_ptr<const Discretization> discretization;
  core::SphereGrid sphere_grid;  // how the atoms were put on the grid
  bool use_surface_points = true;
  int sg_cube_size = 1;
  Grid3<std::int32_t> grid3;  // -(i + 1) for the cavity of domain i, else 0
  Grid3<std::int16_t> compact_grid3;  // the same in 16 bits (then grid3 is empty)

  std::vector<double> cavity_volumes;        // per domain cavity
  std::vector<double> characteristic_radii;  // per domain cavity
  std::vector<std::vector<std::int32_t>> multicavities;
  std::vector<double> multicavity_volumes;
  // Per multicavity, present only with gyration parameters.
  std::optional<ShapeList> shapes;
  std::optional<std::vector<int>> cyclic_area_indices;
  std::vector<Mesh> cavity_triangles;
  std::vector<double> cavity_surface_areas;

  const std::vector<Mesh>& triangles() const { return cavity_triangles; }
  // Computes the meshes when they were deferred; does nothing afterwards.
  // Needs no discretization (it may have been released).
  void compute_triangles(util::Progress& progress = util::no_progress(), StageTimes* times = nullptr);

 private:
  template <typename Mark>
  void compute(Grid3<Mark>& grid, const SeedList& seeds, const DistanceGrid* distances, std::shared_ptr<DistanceGrid> owned,
               const SearchGrid& search, const CavityOptions& options, util::Progress& progress, StageTimes* times);

  std::optional<ObjectRuns> runs_;  // the cavities' points until the meshes are made
  // Where the grid points lie: all the meshes need, so that the discretization
  // (its grid a gigabyte at high resolution) may be freed before them.
  double step_ = 0;
  core::Vec3 offset_ = core::Vec3::Zero();
};

// Connected groups of touching cavities: for n cavities and the touching pairs,
// each group's members ascending, groups ordered by their largest member.
std::vector<std::vector<std::int32_t>> group_multicavities(std::size_t n,
                                                           const std::vector<std::pair<int, int>>& touching);

}  // namespace vitrel::cavity
