#pragma once
// The path a ring is drawn along: its atoms in ring order, each placed at the
// periodic image nearest to the atom before it, so that a ring cut by the cell
// boundary is drawn whole beside its first atom instead of across the cell.
#include <vector>

#include <Eigen/Core>

namespace vitrel::core {
class Atoms;
}

namespace vitrel::gui {

struct RingPath {
  // One point per ring atom, then the image of the first atom reached by the
  // last bond: equal to the first point when the ring closes in real space.
  std::vector<Eigen::Vector3d> points;
  bool closed = true;
};

// Cells without lattice vectors are not unwrapped: the atoms' own positions.
// Indices outside the structure are skipped.
RingPath ring_path(const core::Atoms& atoms, const std::vector<int>& ring);

}  // namespace vitrel::gui
