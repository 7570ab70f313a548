#include "gui/view3d/ring_path.hpp"

#include "computation/ring.hpp"
#include "core/atoms.hpp"
#include "core/bonds.hpp"
#include "core/cell.hpp"
#include "core/minimum_image.hpp"

namespace vitrel::gui {

RingPath ring_path(const core::Atoms& atoms, const std::vector<int>& ring) {
  RingPath path;
  std::vector<int> members;
  for (const int i : ring)
    if (i >= 0 && i < atoms.number) members.push_back(i);
  if (members.empty()) return path;
  auto position = [&](int i) -> Eigen::Vector3d { return atoms.positions.row(i).transpose(); };

  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  const auto* norm = cell ? &atoms.norm_positions() : nullptr;
  if (!cell || !norm || !*norm) {
    for (const int i : members) path.points.push_back(position(i));
    path.points.push_back(path.points.front());
    return path;
  }
  const core::Mat3& half_vectors = cell->vectors();
  path.points.push_back(position(members.front()));
  // A cell narrower than its bonds: nearest images are not the bonded ones;
  // follow the bond entries that close the ring (a lattice vector is two
  // normalised units).
  if (core::bonds_span_images(atoms)) {
    if (const auto shifts = computation::closing_shifts(atoms, members)) {
      for (std::size_t k = 1; k <= members.size(); ++k) {
        const int from = members[k - 1];
        const int to = members[k % members.size()];
        Eigen::Vector3d d = ((*norm)->row(to) - (*norm)->row(from)).transpose();
        for (int c = 0; c < 3; ++c) d[c] -= 2.0 * (*shifts)[k - 1][c];
        path.points.push_back(path.points.back() + half_vectors * d);
      }
      path.points.back() = path.points.front();
      return path;
    }
  }
  for (std::size_t k = 1; k <= members.size(); ++k) {
    const int from = members[k - 1];
    const int to = members[k % members.size()];
    Eigen::Vector3d d = ((*norm)->row(to) - (*norm)->row(from)).transpose();
    for (int c = 0; c < 3; ++c) d[c] = core::wrap_normalised(d[c]);
    path.points.push_back(path.points.back() + half_vectors * d);
  }
  // A ring that winds around the cell ends at another image of its first atom.
  path.closed = (path.points.back() - path.points.front()).norm() < 1e-6;
  if (path.closed) path.points.back() = path.points.front();
  return path;
}

}  // namespace vitrel::gui
