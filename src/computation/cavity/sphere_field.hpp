#pragma once
// The signed distance, in grid steps, from grid points to the surface of the
// union of the atom spheres as the grid holds them (exact mode: true centres
// and radii; grid mode: centres on grid points, radii in whole steps):
// min over atoms and images of |p - c| - r, negative inside a sphere. Atom
// images sit in buckets one largest radius plus one step wide, so a value
// costs the atoms of 27 buckets. Domain surfaces are marched on it.
#include <vector>

#include "computation/cavity/discretization.hpp"

namespace vitrel::cavity {

class SphereField {
 public:
  SphereField(const AtomDiscretization& atoms, const Discretization& discretization);

  // The value at p, clamped to [-1, 1] (a step: all a surface between
  // neighbouring points needs; farther atoms are not looked at).
  double at(GridPoint p) const;

 private:
  struct Sphere {
    core::Vec3 centre;  // grid steps
    double radius;
  };
  double edge_ = 1;  // of a bucket, in steps
  GridPoint first_;  // bucket index of the lowest bucket
  GridPoint count_{0, 0, 0};
  std::vector<std::size_t> start_;  // per bucket, into spheres_ (one more at the end)
  std::vector<Sphere> spheres_;
};

}  // namespace vitrel::cavity
