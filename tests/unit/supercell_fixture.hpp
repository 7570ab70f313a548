#pragma once
// A periodic structure repeated na x nb x nc times, atoms ordered by cell
// (a, b, c) then by atom, so atom k of the result is atom k % n of the unit.
// The cell is passed on with every digit, so distances agree with the unit
// cell's to rounding.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/atoms.hpp"

namespace vitrel::test {

inline core::Atoms supercell(const core::Atoms& unit, int na, int nb, int nc) {
  const core::Mat3& m = unit.volume->parallelepiped()->Minv;  // lattice vectors as columns
  core::Positions p(static_cast<Eigen::Index>(unit.number) * na * nb * nc, 3);
  std::vector<std::string> elements;
  Eigen::Index k = 0;
  for (int i = 0; i < na; ++i)
    for (int j = 0; j < nb; ++j)
      for (int l = 0; l < nc; ++l)
        for (int a = 0; a < unit.number; ++a) {
          p.row(k++) = unit.positions.row(a) + (m.col(0) * i + m.col(1) * j + m.col(2) * l).transpose();
          elements.push_back(unit.elements[a]);
        }
  std::string cell = "TRI";
  const int reps[3] = {na, nb, nc};
  for (int c = 0; c < 3; ++c)
    for (int d = 0; d < 3; ++d) cell += fmt::format(" {:.17g}", m(d, c) * reps[c]);
  return core::Atoms(p, {}, elements, cell);
}

}  // namespace vitrel::test
