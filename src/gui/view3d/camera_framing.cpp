/*
 * Works out camera distances and focus radii from points and angles alone, without a VTK object.
 * enclosing_radius and group_focus_radius choose how large a sphere to show, framing_distance
 * turns such a radius into a distance, and fitting_distance goes from points to a distance
 * directly.
 */
#include "gui/view3d/camera_framing.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <Eigen/Geometry>

namespace vitrel::gui {

double framing_distance(double radius, double view_angle_degrees) {
  // Dividing by 360 halves the angle and converts it to radians in one step. At 30 degrees the
  // half angle is 15, its sine 0.2588, and a radius of 6 gives about 23.2. The clamp keeps the
  // sine above zero.
  const double half = std::clamp(view_angle_degrees, 1.0, 179.0) * std::numbers::pi / 360.0;
  return radius / std::sin(half);
}

double fitting_distance(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& centre,
                        const Eigen::Vector3d& direction, const Eigen::Vector3d& up, double view_angle_degrees,
                        double aspect, double margin) {
  // The camera at centre - D * direction sees a point at depth D + z (z along
  // the direction) within the half height (D + z) tan(angle / 2) and the half
  // width aspect times that.
  const double tangent = std::tan(std::clamp(view_angle_degrees, 1.0, 179.0) * std::numbers::pi / 360.0) * (1 - margin);
  const Eigen::Vector3d right = direction.cross(up);
  double distance = 0.0;
  for (const auto& p : points) {
    const Eigen::Vector3d r = p - centre;
    const double z = r.dot(direction);
    // Solving |r . up| <= (D + z) * tangent for D gives the first bound, the width gives the
    // second; the largest over the points satisfies them all. The floor on the aspect avoids
    // dividing by zero for a view without width.
    distance = std::max({distance, std::abs(r.dot(up)) / tangent - z,
                         std::abs(r.dot(right)) / (tangent * std::max(aspect, 1e-3)) - z});
  }
  return distance;
}

double enclosing_radius(const Eigen::Vector3d& centre, const std::vector<Eigen::Vector3d>& points, double margin) {
  double farthest = 0.0;
  for (const auto& p : points) farthest = std::max(farthest, (p - centre).norm());
  return std::max(FOCUS_RADIUS, farthest + margin);
}

double group_focus_radius(const Eigen::Vector3d& point, const std::vector<Eigen::Vector3d>& points, double margin) {
  if (points.empty()) return FOCUS_RADIUS;
  Eigen::Vector3d mean = Eigen::Vector3d::Zero();
  for (const auto& p : points) mean += p;
  mean /= static_cast<double>(points.size());
  double extent = 0.0;
  for (const auto& p : points) extent = std::max(extent, (p - mean).norm());
  // The slack lets the outermost member of the group count as inside despite rounding.
  if ((point - mean).norm() > extent + 1e-9) return FOCUS_RADIUS;
  return enclosing_radius(point, points, margin);
}

double wheel_motion_factor(int angle_delta) { return 0.5 * std::abs(angle_delta) / 120.0; }

}  // namespace vitrel::gui
