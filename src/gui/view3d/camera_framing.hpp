#pragma once
// Where the camera stands to show a region: a sphere around an atom, a ring or
// the whole drawing fits the view; and how far one mouse-wheel notch zooms.
#include <vector>

#include <Eigen/Core>

namespace vitrel::gui {

// Radius (angstrom) shown around a focused point: an atom with its first and
// second neighbours in a glass.
inline constexpr double FOCUS_RADIUS = 6.0;
// Room (angstrom) left around a ring or a cavity that is brought into view.
inline constexpr double FOCUS_MARGIN = 3.0;

// Distance from a sphere's centre at which a perspective camera of the
// (vertical, full) view angle in degrees has the whole sphere in view: the
// sphere touches the cone of half angle view_angle / 2.
double framing_distance(double radius, double view_angle_degrees);

// Distance of the camera from `centre`, looking along `direction` with
// `up` (unit vectors, at right angles) at a view of vertical angle
// `view_angle_degrees` and width / height `aspect`, at which every point lies
// inside the view with `margin` (a fraction of the half view) to spare.
double fitting_distance(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& centre,
                        const Eigen::Vector3d& direction, const Eigen::Vector3d& up, double view_angle_degrees,
                        double aspect, double margin = 0.05);

// Radius of the sphere about `centre` that holds every point, plus `margin`,
// never less than FOCUS_RADIUS.
double enclosing_radius(const Eigen::Vector3d& centre, const std::vector<Eigen::Vector3d>& points,
                        double margin = FOCUS_MARGIN);

// Radius shown around `point` that belongs to a group of `points` (a ring's
// drawn atoms, a cavity's mesh): the whole group plus the margin when the
// point lies within the group's own sphere (about the points' mean), else
// FOCUS_RADIUS (an atom at its wrapped position while its ring is drawn
// unwrapped elsewhere).
double group_focus_radius(const Eigen::Vector3d& point, const std::vector<Eigen::Vector3d>& points,
                          double margin = FOCUS_MARGIN);

// The trackball style's wheel factor for a wheel event of `angle_delta`
// eighths of a degree: one notch (120) moves the camera 10 % of its distance
// (the style dollies by 1.1 ^ (2 * factor)); finer high-resolution steps move
// it by their share.
double wheel_motion_factor(int angle_delta);

}  // namespace vitrel::gui
