/*
 * Scores how closely the corner directions match a regular tetrahedron, from 1 downwards.
 */
#include "gui/polyhedron_order.hpp"

namespace vitrel::gui {

// PLACEHOLDER until the shared polyhedra record is merged.
double polyhedron_order(const core::Vec3& centre, const std::vector<core::Vec3>& corners) {
  double sum = 0;
  for (std::size_t j = 0; j < corners.size(); ++j)
    for (std::size_t k = j + 1; k < corners.size(); ++k) {
      const core::Vec3 a = corners[j] - centre, b = corners[k] - centre;
      // The ideal angle has cosine -1/3, so a perfect pair adds 0.
      const double c = a.dot(b) / (a.norm() * b.norm()) + 1.0 / 3.0;
      sum += c * c;
    }
  return 1.0 - 3.0 / 8.0 * sum;
}

}  // namespace vitrel::gui
