/*
 * Condenses a set of points into its mean and the shape numbers drawn from the eigenvalues of its
 * gyration tensor. Floating-point positions are averaged and summed directly, while
 * GyrationMoments gathers integer sums and divides only when a result is asked for; both ways end
 * in gyration_from_tensor. The integer sums are relative to a reference fixed by the first
 * contribution, so later ones are moved to it before they are added.
 */
#include "computation/cavity/gyration.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <stdexcept>

#include <Eigen/Eigenvalues>

namespace vitrel::cavity {

GyrationParameters gyration_from_tensor(const core::Vec3& mean, const core::Mat3& tensor) {
  Eigen::SelfAdjointEigenSolver<core::Mat3> solver(tensor, Eigen::EigenvaluesOnly);
  core::Vec3 lambda = solver.eigenvalues();  // ascending
  std::sort(lambda.data(), lambda.data() + 3, std::greater<>());
  GyrationParameters g;
  g.mean = mean;
  g.squared_gyration_radius = lambda.sum();
  // A single point has a zero trace, so its ratios stay 0 instead of dividing by zero. Eigenvalues
  // 4, 1, 1 give asphericity 3 / 6 = 0.5 and acylindricity 0.
  if (g.squared_gyration_radius > 0) {
    g.asphericity = (lambda[0] - 0.5 * (lambda[1] + lambda[2])) / g.squared_gyration_radius;
    g.acylindricity = (lambda[1] - lambda[2]) / g.squared_gyration_radius;
    g.anisotropy = std::sqrt(g.asphericity * g.asphericity + 0.75 * g.acylindricity * g.acylindricity);
  }
  return g;
}

GyrationParameters calculate_gyration_tensor_parameters(const core::Positions& points) {
  if (points.rows() == 0) throw std::invalid_argument("gyration tensor of no points");
  const core::Vec3 mean = points.colwise().mean().transpose();
  core::Mat3 s = core::Mat3::Zero();
  for (Eigen::Index i = 0; i < points.rows(); ++i) {
    const core::Vec3 p = points.row(i).transpose() - mean;
    s += p * p.transpose();
  }
  s /= static_cast<double>(points.rows());
  return gyration_from_tensor(mean, s);
}

// Takes effect once: sums already gathered would be wrong relative to another reference.
void GyrationMoments::set_reference(GridPoint p) {
  if (!has_reference_) reference_ = p, has_reference_ = true;
}

void GyrationMoments::add(GridPoint p) {
  set_reference(p);
  const GridPoint u = p - reference_;
  ++n_;
  for (int i = 0; i < 3; ++i) {
    sum_[i] += u[i];
    for (int j = 0; j < 3; ++j) products_[i][j] += std::int64_t{u[i]} * u[j];
  }
}

void GyrationMoments::add(const GridBox& box, GridPoint shift) {
  const GridPoint origin = box.origin + shift;
  set_reference(origin);
  const GridPoint u0 = origin - reference_;
  // Per axis: count, sum and sum of squares of u0 .. u0 + size - 1.
  std::int64_t count[3], s1[3], s2[3];
  // For u0 = 2 and size 3 (points 2, 3, 4): s1 = 6 + 3 = 9 and s2 = 12 + 12 + 5 = 29.
  for (int k = 0; k < 3; ++k) {
    const std::int64_t a = u0[k], w = box.size[k];
    count[k] = w;
    s1[k] = w * a + w * (w - 1) / 2;
    s2[k] = w * a * a + a * w * (w - 1) + (w - 1) * w * (2 * w - 1) / 6;
  }
  const std::int64_t n = count[0] * count[1] * count[2];
  n_ += n;
  for (int i = 0; i < 3; ++i) {
    // Each value on axis i recurs once per point of the other two axes. Box sizes must be at least
    // 1, as the counts are divisors.
    const std::int64_t others = n / count[i];
    sum_[i] += s1[i] * others;
    for (int j = 0; j < 3; ++j) {
      if (i == j)
        products_[i][i] += s2[i] * others;
      else
        products_[i][j] += s1[i] * s1[j] * (n / (count[i] * count[j]));
    }
  }
}

void GyrationMoments::add(const GyrationMoments& other, GridPoint shift) {
  // An empty sum has no reference of its own and must not fix ours.
  if (other.n_ == 0) return;
  set_reference(other.reference_ + shift);
  // The products below expand (u + t)(u + t)^T: with t = 3, an offset u = 2 adds 4 + 6 + 6 + 9 =
  // 25.
  const GridPoint t = other.reference_ + shift - reference_;
  n_ += other.n_;
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j)
      products_[i][j] += other.products_[i][j] + std::int64_t{t[i]} * other.sum_[j] +
                         std::int64_t{t[j]} * other.sum_[i] + other.n_ * t[i] * t[j];
    sum_[i] += other.sum_[i] + other.n_ * t[i];
  }
}

core::Vec3 GyrationMoments::mean() const {
  if (n_ == 0) throw std::invalid_argument("gyration tensor of no points");
  core::Vec3 m;
  for (int k = 0; k < 3; ++k) m[k] = reference_[k] + static_cast<double>(sum_[k]) / static_cast<double>(n_);
  return m;
}

GyrationParameters GyrationMoments::parameters() const {
  const core::Vec3 mean_point = mean();
  const auto n = static_cast<double>(n_);
  // Relative to the reference, like the products; the tensor comes out the same whichever
  // reference was taken.
  core::Vec3 m;
  for (int k = 0; k < 3; ++k) m[k] = static_cast<double>(sum_[k]) / n;
  core::Mat3 s;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) s(i, j) = static_cast<double>(products_[i][j]) / n - m[i] * m[j];
  return gyration_from_tensor(mean_point, s);
}

}  // namespace vitrel::cavity
