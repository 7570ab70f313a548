#pragma once
// Shape of a set of points from its gyration tensor (equal weight per point):
// mean, squared radius of gyration (the tensor's trace), asphericity,
// acylindricity and relative shape anisotropy from its eigenvalues.
#include <cstdint>
#include <span>

#include "computation/cavity/grid.hpp"
#include "core/cell.hpp"

namespace vitrel::cavity {

struct GyrationParameters {
  core::Vec3 mean = core::Vec3::Zero();
  double squared_gyration_radius = 0;
  double asphericity = 0;
  double acylindricity = 0;
  double anisotropy = 0;
};

// From the 3 x 3 gyration tensor S = (1/N) sum (p - mean)(p - mean)^T.
GyrationParameters gyration_from_tensor(const core::Vec3& mean, const core::Mat3& tensor);

// N >= 1 points in any length unit.
GyrationParameters calculate_gyration_tensor_parameters(const core::Positions& points);

// Exact integer sums over grid points, added point by point, box by box (in
// closed form) or from another sum moved by a lattice vector, so that the shape
// of a region of 10^9 cells costs as many steps as it has boxes.
class GyrationMoments {
 public:
  void add(GridPoint p);
  void add(const GridBox& box, GridPoint shift = {});
  void add(const GyrationMoments& other, GridPoint shift = {});

  std::int64_t count() const { return n_; }
  // Mean in grid units (fractional); requires count() > 0.
  core::Vec3 mean() const;
  GyrationParameters parameters() const;

 private:
  void set_reference(GridPoint p);

  bool has_reference_ = false;
  GridPoint reference_;  // sums are kept relative to it, so they stay small
  std::int64_t n_ = 0;
  std::int64_t sum_[3] = {0, 0, 0};
  std::int64_t products_[3][3] = {{0, 0, 0}, {0, 0, 0}, {0, 0, 0}};
};

}  // namespace vitrel::cavity
