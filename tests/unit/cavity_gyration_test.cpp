/*
 * Checks the shape numbers of point sets: mean, squared gyration radius, asphericity,
 * acylindricity and anisotropy. Small shapes with known answers test
 * calculate_gyration_tensor_parameters directly. The last test then takes that function as the
 * reference for GyrationMoments, which gathers sums from boxes, single points or other moments and
 * turns them into the same parameters at the end.
 */
#include "computation/cavity/gyration.hpp"

#include <cmath>

#include <gtest/gtest.h>

using namespace vitrel;
using cavity::GridBox;
using cavity::GridPoint;
using cavity::GyrationMoments;

namespace {

// Builds the matrix with one row per point that the function under test takes; a Vec3 is a column,
// so it is transposed to fit its row.
core::Positions points(std::initializer_list<core::Vec3> list) {
  core::Positions p(static_cast<Eigen::Index>(list.size()), 3);
  Eigen::Index i = 0;
  for (const auto& v : list) p.row(i++) = v.transpose();
  return p;
}

}  // namespace

// One point has no spread, so the results must be exactly zero, with no rounding residue and no
// NaN from a division by the zero radius.
TEST(Gyration, SinglePoint) {
  const auto g = cavity::calculate_gyration_tensor_parameters(points({{1.5, -2, 3}}));
  EXPECT_EQ(g.mean, core::Vec3(1.5, -2, 3));
  EXPECT_EQ(g.squared_gyration_radius, 0);
  EXPECT_EQ(g.asphericity, 0);
  EXPECT_EQ(g.acylindricity, 0);
  EXPECT_EQ(g.anisotropy, 0);
}

TEST(Gyration, FilledCubeIsSpherical) {
  core::Positions cube(27, 3);
  int i = 0;
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      for (int z = 0; z < 3; ++z) cube.row(i++) << x, y, z;
  const auto g = cavity::calculate_gyration_tensor_parameters(cube);
  EXPECT_NEAR(g.squared_gyration_radius, 3 * 2.0 / 3.0, 1e-12);  // variance 2/3 per axis
  EXPECT_NEAR(g.asphericity, 0, 1e-12);
  EXPECT_NEAR(g.acylindricity, 0, 1e-12);
  EXPECT_NEAR(g.anisotropy, 0, 1e-12);
}

TEST(Gyration, StraightLine) {
  // Points on one line leave two of the three principal moments at zero, which puts asphericity
  // and anisotropy at 1 although the spacing is uneven.
  const auto g = cavity::calculate_gyration_tensor_parameters(points({{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {5, 5, 5}}));
  EXPECT_NEAR(g.asphericity, 1, 1e-12);
  EXPECT_NEAR(g.acylindricity, 0, 1e-12);
  EXPECT_NEAR(g.anisotropy, 1, 1e-12);
}

TEST(Gyration, TwoPoints) {
  const double length = 4.0;
  const auto g = cavity::calculate_gyration_tensor_parameters(points({{1, 2, 3}, {1, 2, 3 + length}}));
  EXPECT_EQ(g.mean, core::Vec3(1, 2, 3 + length / 2));
  // Both points lie 2 from the mean, so the mean squared distance is 2 * 2 = 4, equal to 16 / 4.
  EXPECT_NEAR(g.squared_gyration_radius, length * length / 4, 1e-12);
}

// Sums over boxes in closed form, and sums moved by a lattice vector, equal
// the same points added one by one.
TEST(GyrationMoments, BoxesAndShiftedSumsEqualPointByPoint) {
  const GridBox boxes[] = {{{3, -2, 7}, {4, 1, 5}}, {{10, 10, 10}, {1, 1, 1}}, {{-5, 0, 2}, {2, 6, 3}}};
  const GridPoint shift{30, -12, 4};
  GyrationMoments by_box, by_point, moved_part, first_part;
  for (const GridBox& box : boxes) {
    by_box.add(box);
    for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
      for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
        for (int z = box.origin.z; z < box.origin.z + box.size.z; ++z) by_point.add(GridPoint{x, y, z});
  }
  first_part.add(boxes[0]);
  // These two boxes are summed at places moved by shift; joining them with -1 * shift below has to
  // bring them back.
  moved_part.add(boxes[1], shift);
  moved_part.add(boxes[2], shift);
  GyrationMoments joined = first_part;
  joined.add(moved_part, -1 * shift);
  // The boxes hold 4 * 1 * 5 = 20, 1 and 2 * 6 * 3 = 36 points, 57 in total.
  ASSERT_EQ(by_box.count(), by_point.count());
  ASSERT_EQ(joined.count(), by_point.count());
  const auto a = by_box.parameters(), b = by_point.parameters(), c = joined.parameters();
  core::Positions all(by_point.count(), 3);
  Eigen::Index i = 0;
  for (const GridBox& box : boxes)
    for (int x = box.origin.x; x < box.origin.x + box.size.x; ++x)
      for (int y = box.origin.y; y < box.origin.y + box.size.y; ++y)
        for (int z = box.origin.z; z < box.origin.z + box.size.z; ++z) all.row(i++) << x, y, z;
  const auto reference = cavity::calculate_gyration_tensor_parameters(all);
  for (const auto* g : {&a, &b, &c}) {
    EXPECT_NEAR((g->mean - reference.mean).norm(), 0, 1e-12);
    EXPECT_NEAR(g->squared_gyration_radius, reference.squared_gyration_radius, 1e-9);
    EXPECT_NEAR(g->asphericity, reference.asphericity, 1e-12);
    EXPECT_NEAR(g->acylindricity, reference.acylindricity, 1e-12);
    EXPECT_NEAR(g->anisotropy, reference.anisotropy, 1e-12);
  }
}
