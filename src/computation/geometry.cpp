/*
 * Supplies the vector arithmetic for angles, rounding to multiples, minimum-image differences and
 * lattice vectors. Angles work on Cartesian points, whereas atom differences are formed in
 * normalised coordinates and turned into a length through the metric.
 */
#include "computation/geometry.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "core/errors.hpp"
#include "core/minimum_image.hpp"

namespace vitrel::computation {

double cosine(const core::Vec3& a, const core::Vec3& b, const core::Vec3& c) {
  const core::Vec3 u = a - b, w = c - b;
  return u.dot(w) / (u.norm() * w.norm());
}

double angle(const core::Vec3& xi, const core::Vec3& xj, const core::Vec3& xk, bool degree) {
  // Rounding can push the cosine of a straight or zero angle just past 1 in magnitude, where acos
  // would return NaN.
  const double c = std::clamp(cosine(xi, xj, xk), -1.0, 1.0);
  if (!degree) return c;
  return std::acos(c) * 180.0 / std::numbers::pi;
}

double ceil_multiple(double x, double s) { return s * std::ceil(x / s); }
double floor_multiple(double x, double s) { return s * std::floor(x / s); }

MinimumImage coords(const core::Atoms& atoms, const core::Mat3& metric, int i, int j) {
  const auto& norm = atoms.norm_positions();
  if (!norm) throw core::ValueError("Minimum-image differences need a cell with lattice vectors.");
  MinimumImage out;
  for (int k = 0; k < 3; ++k) out.s[k] = core::fold_normalised((*norm)(j, k) - (*norm)(i, k));
  out.d = std::sqrt(out.s.dot(metric * out.s));
  return out;
}

core::Mat3 periodic_lattice(const core::TriclinicVolume& cell) {
  if (!cell.truncated) return cell.Minv;
  const core::Vec3 a = cell.Minv.col(0), b = cell.Minv.col(1), c = cell.Minv.col(2);
  // Sums of two of these vectors give back the cube edges, e.g. the first two add up to c. For a
  // cube of edge 2 they are (-1,1,1), (1,-1,1) and (1,1,-1), spanning a volume of 4, half the
  // cube.
  core::Mat3 primitive;
  primitive.col(0) = 0.5 * (-a + b + c);
  primitive.col(1) = 0.5 * (a - b + c);
  primitive.col(2) = 0.5 * (a + b - c);
  return primitive;
}

}  // namespace vitrel::computation
