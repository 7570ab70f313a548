// Camera distances of the focus links and "Fit view", and the wheel step.
#include "gui/view3d/camera_framing.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace vitrel::gui {
namespace {

TEST(CameraFraming, SphereTouchesTheViewCone) {
  // The sphere fits when distance * sin(angle / 2) = radius.
  const struct {
    double radius, angle, distance;
  } cases[] = {
      {1.0, 60.0, 2.0},                 // sin 30 = 1/2
      {3.0, 90.0, 3.0 * std::sqrt(2.0)},  // sin 45 = 1/sqrt 2
      {6.0, 30.0, 6.0 / 0.25881904510252074},  // VTK's default angle: sin 15
      {0.0, 30.0, 0.0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(framing_distance(c.radius, c.angle), c.distance, 1e-12) << c.radius << " at " << c.angle;
}

TEST(CameraFraming, BoxJustFitsTheView) {
  auto box = [](double hx, double hy, double hz) {
    std::vector<Eigen::Vector3d> corners;
    for (int c = 0; c < 8; ++c) corners.emplace_back(c & 1 ? hx : -hx, c & 2 ? hy : -hy, c & 4 ? hz : -hz);
    return corners;
  };
  const Eigen::Vector3d origin = Eigen::Vector3d::Zero();
  // Looking down -z at 90 degrees (tan 45 = 1): the near face (z = 1, half
  // size 1) fits at depth 1 from the camera, so the centre is 2 away.
  EXPECT_NEAR(fitting_distance(box(1, 1, 1), origin, {0, 0, -1}, {0, 1, 0}, 90.0, 1.0, 0.0), 2.0, 1e-12);
  // With 5 % to spare the half view of the near face is 0.95 of its depth.
  EXPECT_NEAR(fitting_distance(box(1, 1, 1), origin, {0, 0, -1}, {0, 1, 0}, 90.0, 1.0, 0.05), 1 + 1 / 0.95, 1e-12);
  // A flat 4 x 1 box in a view twice as wide as high: the width decides
  // (2 / (1 * 2) = 1 against 0.5 / 1).
  EXPECT_NEAR(fitting_distance(box(2, 0.5, 0), origin, {0, 0, -1}, {0, 1, 0}, 90.0, 2.0, 0.0), 1.0, 1e-12);
  // Looking down -x with z up: the width is along y (half 3) and the nearest
  // corners are at x = +1.
  EXPECT_NEAR(fitting_distance(box(1, 3, 0.5), origin, {-1, 0, 0}, {0, 0, 1}, 90.0, 1.0, 0.0), 4.0, 1e-12);
  // Moved with its centre, the answer moves along.
  const Eigen::Vector3d shift(5, -2, 7);
  auto moved = box(1, 1, 1);
  for (auto& p : moved) p += shift;
  EXPECT_NEAR(fitting_distance(moved, shift, {0, 0, -1}, {0, 1, 0}, 90.0, 1.0, 0.0), 2.0, 1e-12);
}

TEST(CameraFraming, EnclosingRadiusWithMarginAndFloor) {
  const Eigen::Vector3d origin(1, 1, 1);
  // Farthest point 5 away (3-4-5 triangle) plus the margin.
  EXPECT_DOUBLE_EQ(enclosing_radius(origin, {{1, 3, 1}, {4, 5, 1}}, 2.0), 7.0);
  EXPECT_DOUBLE_EQ(enclosing_radius(origin, {{1, 3, 1}, {4, 5, 1}}), 5.0 + FOCUS_MARGIN);
  // A small group still shows an atom's neighbourhood.
  EXPECT_DOUBLE_EQ(enclosing_radius(origin, {{1, 2, 1}}), FOCUS_RADIUS);
  EXPECT_DOUBLE_EQ(enclosing_radius(origin, {}), FOCUS_RADIUS);
}

TEST(CameraFraming, GroupRadiusOnlyForPointsAmongTheGroup) {
  // A hexagon of radius 5 about (10, 0, 0) in the xy plane.
  std::vector<Eigen::Vector3d> ring;
  for (int k = 0; k < 6; ++k) {
    const double phi = k * M_PI / 3;
    ring.emplace_back(10 + 5 * std::cos(phi), 5 * std::sin(phi), 0);
  }
  // From the centre: the ring's radius plus the margin.
  EXPECT_NEAR(group_focus_radius({10, 0, 0}, ring), 5.0 + FOCUS_MARGIN, 1e-12);
  // From one of its atoms: the opposite atom is 10 away.
  EXPECT_NEAR(group_focus_radius(ring[0], ring), 10.0 + FOCUS_MARGIN, 1e-12);
  // A point outside the ring's own sphere (an atom's wrapped image).
  EXPECT_DOUBLE_EQ(group_focus_radius({-20, 0, 0}, ring), FOCUS_RADIUS);
  EXPECT_DOUBLE_EQ(group_focus_radius({0, 0, 0}, {}), FOCUS_RADIUS);
}

TEST(CameraFraming, WheelNotchIsTenPercent) {
  // The trackball style dollies by 1.1 ^ (2 * factor) per event.
  auto zoom = [](int delta) { return std::pow(1.1, 2.0 * wheel_motion_factor(delta)); };
  EXPECT_NEAR(zoom(120), 1.1, 1e-12);
  EXPECT_NEAR(zoom(-120), 1.1, 1e-12);  // the direction is the event's
  EXPECT_NEAR(zoom(240), 1.21, 1e-12);
  // Eight touchpad events of 15 make one notch.
  EXPECT_NEAR(std::pow(zoom(15), 8), 1.1, 1e-12);
  EXPECT_DOUBLE_EQ(wheel_motion_factor(0), 0.0);
}

}  // namespace
}  // namespace vitrel::gui
