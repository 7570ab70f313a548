#pragma once
// Small geometry routines shared by the local-structure statistics: angles from
// Cartesian points, rounding to a multiple, and the minimum-image difference of
// two atoms in normalised coordinates.
#include "core/atoms.hpp"
#include "core/cell.hpp"

namespace vitrel::computation {

// Cosine of the angle at b between a and c. NaN when b coincides with a or c.
double cosine(const core::Vec3& a, const core::Vec3& b, const core::Vec3& c);

// The angle at xj between xi and xk: degrees, or with `degree` off its cosine
// (clamped to [-1, 1] before the arccos).
double angle(const core::Vec3& xi, const core::Vec3& xj, const core::Vec3& xk, bool degree = true);

// s * ceil(x / s) and s * floor(x / s).
double ceil_multiple(double x, double s);
double floor_multiple(double x, double s);

struct MinimumImage {
  core::Vec3 s;     // normalised difference u_j - u_i, each component folded into [-1, 1)
  double d = 0;     // sqrt(s^T G s), Angstrom
};

// Minimum-image difference from atom i to atom j; `metric` is G = V^T V of the
// cell (core::metric). ValueError for a structure without normalised positions.
MinimumImage coords(const core::Atoms& atoms, const core::Mat3& metric, int i, int j);

// Lattice vectors (as columns) that repeat the cell: its own, or for a
// truncated-octahedron cell a primitive basis of the body-centred lattice of
// its cube (images at the cube's edges and at half its body diagonals).
core::Mat3 periodic_lattice(const core::TriclinicVolume& cell);

}  // namespace vitrel::computation
