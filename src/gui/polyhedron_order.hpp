#pragma once
// Tetrahedral order q of one drawn polyhedron (centre and corner positions).
#include <vector>

#include "core/cell.hpp"

namespace vitrel::gui {

double polyhedron_order(const core::Vec3& centre, const std::vector<core::Vec3>& corners);

}  // namespace vitrel::gui
