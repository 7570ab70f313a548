#pragma once
// Triangle surfaces of marked objects (domains or cavities) of a grid, by
// marching cubes over the number of object points in each 2 x 2 x 2 block of
// grid points (0 ... 8; the blocks' centres lie on the corners of the points'
// voxels). Isolevel 1: the surface of the union of the points' voxels (block
// counts are capped at 1, so every vertex is a voxel corner): it encloses every
// point and is exact for boxes and single points. Higher isolevels: the smooth
// isosurface, isolevel 4 running half way between object and surroundings
// (cavities). Domains are marched instead on the signed distance to the atom
// spheres, sampled at the grid points, whose zero is their true boundary.
// Each object is meshed piece by piece over the bounding boxes of its pieces,
// never over the whole grid.
#include <cstdint>
#include <span>
#include <vector>

#include "computation/cavity/grid.hpp"
#include "core/cell.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

// t triangles in continuous coordinates, laid out as the results file keeps
// them (2 x t x 3 x 3): the three corners of every triangle, then the matching
// vertex normals.
struct Mesh {
  std::vector<double> values;
  double area = 0;
  std::size_t triangle_count() const { return values.size() / 18; }
};

// The points of marked objects as runs along z, row by row: a compact copy of
// a marked grid, from which the meshes can be made once the grid is freed. Per
// object also the boxes to mesh: the bounding boxes of its 26-connected pieces
// inside the grid, joined where they come within two points of each other, so
// that the boxes of one object are apart and each encloses whole pieces.
struct ObjectRuns {
  struct Run {
    // Left unset (not "= default", which would zero): lists of runs are sized
    // first and then written in place by several threads.
    Run() {}
    Run(int x_, int y_, int z0_, int z1_, int object_) : x(x_), y(y_), z0(z0_), z1(z1_), object(object_) {}
    int x, y, z0, z1, object;
  };
  GridDims dims{0, 0, 0};
  std::vector<Run> runs;                      // in (x, y, z) order
  std::vector<std::int64_t> row_start;        // per row x * dims[1] + y, into runs
  std::vector<std::vector<GridBox>> regions;  // per object
};

// Objects are sets of marks: a point holding -(i + 1) belongs to object
// object_of_mark[i] (negative: to none). Positive and zero values belong to none.
// Marks of 16 or 32 bits.
template <typename Mark>
ObjectRuns find_object_runs(const Grid3<Mark>& grid, std::span<const int> object_of_mark, std::size_t objects,
                            util::Progress& progress = util::no_progress());

class SphereField;

// The surface of one object of `runs`.
Mesh object_triangles(const ObjectRuns& runs, int object, double isolevel, const core::Vec3& step,
                      const core::Vec3& offset, util::Progress& progress = util::no_progress());

// The surface of one domain of `runs` where the signed distance to the atom
// spheres is zero: smooth, and converging to the true surface of the free
// space as the step shrinks (the voxel surface of isolevel 1 stays about a
// tenth too large, being made of axis-aligned faces). Points outside the cell
// (mask not 0) cut the domain half a step beyond its last point, as the voxel
// surface does. Every point of the domain lies inside the surface.
Mesh domain_triangles(const ObjectRuns& runs, int object, const SphereField& spheres, const Grid3<std::int8_t>& mask,
                      const core::Vec3& step, const core::Vec3& offset, util::Progress& progress = util::no_progress());

// The surface of the points whose mark -(i + 1) has i in `marks` (sorted),
// within the given regions. A grid point (x, y, z) lies at offset + step * (x, y, z).
Mesh cavity_triangles(const Grid3<std::int32_t>& grid, std::span<const int> marks, std::span<const GridBox> regions,
                      double isolevel, const core::Vec3& step, const core::Vec3& offset,
                      util::Progress& progress = util::no_progress());

}  // namespace vitrel::cavity
