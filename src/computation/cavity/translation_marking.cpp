// mark_translation_vectors: the representative marks of the discretization
// grid. Inside a convex cell every z row holds one run of inside points, so the
// points that can have an equivalent partner inside the cell are found row
// against row in O(rows x 26); only they, and the few points outside the cell
// without a representative nearby, are visited one by one (in row-major order,
// which fixes the tie-breaks).
#include <algorithm>
#include <atomic>
#include <vector>

#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/grid_kernels.hpp"
#include "computation/cavity/row_runs.hpp"

namespace vitrel::cavity {

namespace {

// Linear indices of the inside points that have an inside partner under one
// combined vector, ascending.
std::vector<std::size_t> duplicated_points(const Grid3<std::int8_t>& grid, const std::vector<RowRun>& runs,
                                           const CombinedVectors& vectors, util::Progress& progress) {
  const GridDims d = grid.dims();
  tbb::combinable<std::vector<std::size_t>> found;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    auto& out = found.local();
    std::vector<char> mark(static_cast<std::size_t>(d[2]));
    for (int x = r.begin(); x != r.end(); ++x)
      for (int y = 0; y < d[1]; ++y) {
        const RowRun& run =
            runs[static_cast<std::size_t>(x) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(y)];
        if (run.empty()) continue;
        std::fill(mark.begin() + run.lo, mark.begin() + run.hi + 1, 0);
        bool any = false;
        for (const GridPoint& v : vectors) {
          const int px = x + v.x, py = y + v.y;
          if (px < 0 || px >= d[0] || py < 0 || py >= d[1]) continue;
          const RowRun& other =
              runs[static_cast<std::size_t>(px) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(py)];
          if (other.empty()) continue;
          if (run.contiguous && other.contiguous) {
            const int from = std::max(run.lo, other.lo - v.z), to = std::min(run.hi, other.hi - v.z);
            for (int z = from; z <= to; ++z) mark[static_cast<std::size_t>(z)] = 1, any = true;
          } else {
            const std::int8_t* row = grid.row(x, y);
            const std::int8_t* partner = grid.row(px, py);
            for (int z = run.lo; z <= run.hi; ++z) {
              const int pz = z + v.z;
              if (row[z] == 0 && pz >= 0 && pz < d[2] && partner[pz] == 0)
                mark[static_cast<std::size_t>(z)] = 1, any = true;
            }
          }
        }
        if (!any) continue;
        for (int z = run.lo; z <= run.hi; ++z)
          if (mark[static_cast<std::size_t>(z)]) out.push_back(grid.index(x, y, z));
      }
  });
  std::vector<std::size_t> all;
  found.combine_each([&](const std::vector<std::size_t>& part) { all.insert(all.end(), part.begin(), part.end()); });
  std::sort(all.begin(), all.end());
  return all;
}

bool has_zero_partner(const Grid3<std::int8_t>& grid, GridPoint p, const CombinedVectors& vectors) {
  for (const GridPoint& v : vectors) {
    const GridPoint q = p + v;
    if (grid.contains(q) && grid(q) == 0) return true;
  }
  return false;
}

}  // namespace

void mark_translation_vectors(Grid3<std::int8_t>& grid, const CombinedVectors& vectors, util::Progress& progress) {
  const GridDims d = grid.dims();
  const auto runs = inside_row_runs(grid, progress);

  // (a) Of equivalent inside points the first in row-major order stays.
  const auto duplicates = duplicated_points(grid, runs, vectors, progress);
  for (std::size_t n = 0; n < duplicates.size(); ++n) {
    if (n % 4096 == 0) progress.check_stop();
    if (grid[duplicates[n]] != 0) continue;
    const GridPoint p = grid.point(duplicates[n]);
    for (const GridPoint& v : vectors) {
      const GridPoint q = p + v;
      if (grid.contains(q)) {
        std::int8_t& value = grid(q);
        if (value == 0) value = 1;
      }
    }
  }

  // (b) A point with no representative one vector away gets one: of itself and
  // its partners in the grid that have none either, the one closest to the cell
  // centre. Setting a representative only helps others, so the candidates are
  // found in parallel and then settled in row-major order.
  tbb::combinable<std::vector<std::size_t>> lonely;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    auto& out = lonely.local();
    for (int x = r.begin(); x != r.end(); ++x)
      for (int y = 0; y < d[1]; ++y) {
        const std::int8_t* row = grid.row(x, y);
        for (int z = 0; z < d[2]; ++z)
          if (row[z] != 0 && !has_zero_partner(grid, {x, y, z}, vectors)) out.push_back(grid.index(x, y, z));
      }
  });
  std::vector<std::size_t> candidates;
  lonely.combine_each(
      [&](const std::vector<std::size_t>& part) { candidates.insert(candidates.end(), part.begin(), part.end()); });
  std::sort(candidates.begin(), candidates.end());
  const auto centre_distance = [&](GridPoint p) {
    // |2p - (d - 1)|^2: the continuous distance to the cell centre, in half steps.
    std::int64_t sum = 0;
    for (int k = 0; k < 3; ++k) {
      const std::int64_t t = 2 * std::int64_t{p[k]} - (d[static_cast<std::size_t>(k)] - 1);
      sum += t * t;
    }
    return sum;
  };
  for (std::size_t n = 0; n < candidates.size(); ++n) {
    if (n % 4096 == 0) progress.check_stop();
    const GridPoint p = grid.point(candidates[n]);
    if (grid(p) == 0 || has_zero_partner(grid, p, vectors)) continue;
    GridPoint best = p;
    std::int64_t best_distance = centre_distance(p);
    for (const GridPoint& v : vectors) {
      const GridPoint q = p + v;
      if (!grid.contains(q) || has_zero_partner(grid, q, vectors)) continue;
      const std::int64_t distance = centre_distance(q);
      if (distance < best_distance) best = q, best_distance = distance;
    }
    grid(best) = 0;
  }

  // (c) Every other point names the first vector that leads to a representative.
  // Which points are representatives no longer changes; other threads' writes
  // turn one non-zero value into another.
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    for (int x = r.begin(); x != r.end(); ++x)
      for (int y = 0; y < d[1]; ++y)
        for (int z = 0; z < d[2]; ++z) {
          std::atomic_ref<std::int8_t> value(grid(x, y, z));
          if (value.load(std::memory_order_relaxed) == 0) continue;
          for (std::size_t k = 0; k < vectors.size(); ++k) {
            const GridPoint q = GridPoint{x, y, z} + vectors[k];
            if (!grid.contains(q)) continue;
            if (std::atomic_ref<std::int8_t>(grid(q)).load(std::memory_order_relaxed) == 0) {
              value.store(static_cast<std::int8_t>(-static_cast<int>(k) - 1), std::memory_order_relaxed);
              break;
            }
          }
        }
  });
}

std::vector<GridPoint> image_translations(const CombinedVectors& vectors) {
  std::vector<GridPoint> translations{GridPoint{0, 0, 0}};
  translations.insert(translations.end(), vectors.begin(), vectors.end());
  return translations;
}

std::vector<RowRun> inside_row_runs(const Grid3<std::int8_t>& grid, util::Progress& progress) {
  const GridDims d = grid.dims();
  std::vector<RowRun> runs(static_cast<std::size_t>(d[0]) * static_cast<std::size_t>(d[1]));
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    for (int x = r.begin(); x != r.end(); ++x)
      for (int y = 0; y < d[1]; ++y) {
        const std::int8_t* row = grid.row(x, y);
        RowRun run;
        int count = 0;
        for (int z = 0; z < d[2]; ++z)
          if (row[z] == 0) {
            if (count == 0) run.lo = z;
            run.hi = z;
            ++count;
          }
        run.contiguous = count == 0 || count == run.hi - run.lo + 1;
        runs[static_cast<std::size_t>(x) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(y)] = run;
      }
  });
  return runs;
}

}  // namespace vitrel::cavity
