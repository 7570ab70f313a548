#pragma once
// Small structures for the local-structure tests: a tetrahedron of four O
// around Si (Si-O 1.6 A, all O-Si-O angles arccos(-1/3) = 109.47 degrees),
// placed anywhere in any cell ("NONE": no cell).
#include <array>
#include <cmath>
#include <initializer_list>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/cell.hpp"

namespace vitrel::test {

inline core::Positions rows(const std::vector<std::array<double, 3>>& points) {
  core::Positions p(static_cast<Eigen::Index>(points.size()), 3);
  Eigen::Index i = 0;
  for (const auto& q : points) p.row(i++) << q[0], q[1], q[2];
  return p;
}

// Unit vectors to the corners of a regular tetrahedron.
inline std::array<core::Vec3, 4> tetrahedron_directions() {
  const double s = 1.0 / std::sqrt(3.0);
  return {core::Vec3(s, s, s), core::Vec3(s, -s, -s), core::Vec3(-s, s, -s), core::Vec3(-s, -s, s)};
}

// Si at `centre`, then four O at `bond` from it.
inline core::Atoms tetrahedron(const core::Vec3& centre, const std::string& cell, double bond = 1.6) {
  std::vector<std::array<double, 3>> points{{centre.x(), centre.y(), centre.z()}};
  for (const auto& d : tetrahedron_directions()) {
    const core::Vec3 p = centre + bond * d;
    points.push_back({p.x(), p.y(), p.z()});
  }
  const std::vector<std::string> elements{"Si", "O", "O", "O", "O"};
  if (cell == "NONE") return core::Atoms(rows(points), 1.0, elements, std::make_shared<core::NonVolume>());
  return core::Atoms(rows(points), 1.0, elements, std::string_view(cell));
}

}  // namespace vitrel::test
