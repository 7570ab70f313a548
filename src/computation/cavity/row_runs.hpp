#pragma once
// The points inside the cell along each z row of the discretization grid. In a
// convex cell they form one run per row; rows where they do not are flagged.
#include <cstdint>
#include <vector>

#include "computation/cavity/grid.hpp"
#include "util/progress.hpp"

namespace vitrel::cavity {

struct RowRun {
  int lo = 0, hi = -1;     // first and last point holding 0
  bool contiguous = true;  // every point lo .. hi holds 0
  bool empty() const { return hi < lo; }
};

// One entry per row (x, y), at x * dims[1] + y.
std::vector<RowRun> inside_row_runs(const Grid3<std::int8_t>& mask, util::Progress& progress = util::no_progress());

}  // namespace vitrel::cavity
