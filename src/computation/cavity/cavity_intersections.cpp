// cavity_intersections: cavities touch when two of their points are
// 26-neighbours, inside the grid or across the periodic boundary (a point next
// to the boundary touches the representative of its neighbour beyond it).
// Neighbours inside the grid are compared row against row with the 13 forward
// offsets; only points near the cell boundary look across it.
#include <algorithm>

#include <tbb/combinable.h>
#include <tbb/parallel_for.h>

#include "computation/cavity/grid_kernels.hpp"
#include "computation/cavity/row_runs.hpp"

namespace vitrel::cavity {

namespace {

using Pair = std::pair<int, int>;

void add_pair(std::vector<Pair>& out, std::int32_t a, std::int32_t b) {
  const int i = -a - 1, j = -b - 1;
  out.emplace_back(std::min(i, j), std::max(i, j));
  if (out.size() >= (std::size_t{1} << 16)) {
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
  }
}

}  // namespace

template <typename M>
std::vector<Pair> cavity_intersections(const Grid3<M>& grid, const Discretization& disc,
                                       util::Progress& progress) {
  const Grid3<std::int8_t>& mask = disc.grid;
  const GridDims d = grid.dims();
  const auto runs = inside_row_runs(mask, progress);
  const auto run_at = [&](int x, int y) -> const RowRun& {
    return runs[static_cast<std::size_t>(x) * static_cast<std::size_t>(d[1]) + static_cast<std::size_t>(y)];
  };
  static constexpr int forward[13][3] = {{0, 0, 1},  {0, 1, -1}, {0, 1, 0},  {0, 1, 1}, {1, -1, -1},
                                         {1, -1, 0}, {1, -1, 1}, {1, 0, -1}, {1, 0, 0}, {1, 0, 1},
                                         {1, 1, -1}, {1, 1, 0},  {1, 1, 1}};
  tbb::combinable<std::vector<Pair>> found;
  tbb::parallel_for(tbb::blocked_range<int>(0, d[0]), [&](const tbb::blocked_range<int>& r) {
    progress.check_stop();
    auto& out = found.local();
    for (int x = r.begin(); x != r.end(); ++x)
      for (int y = 0; y < d[1]; ++y) {
        const RowRun& run = run_at(x, y);
        if (run.empty()) continue;
        const M* row = grid.row(x, y);
        // Inside the grid (points outside the cell hold no marks).
        const M* next[13];
        for (int k = 0; k < 13; ++k) {
          const int nx = x + forward[k][0], ny = y + forward[k][1];
          next[k] = nx < d[0] && ny >= 0 && ny < d[1] ? grid.row(nx, ny) : nullptr;
        }
        for (int z = run.lo; z <= run.hi; ++z) {
          const std::int32_t a = row[z];
          if (a >= 0) continue;
          for (int k = 0; k < 13; ++k) {
            const int nz = z + forward[k][2];
            if (!next[k] || nz < 0 || nz >= d[2]) continue;
            const std::int32_t b = next[k][nz];
            if (b < 0 && b != a) add_pair(out, a, b);
          }
        }
        // Points whose neighbourhood reaches outside the cell: all of the row
        // unless it and its eight neighbour rows are one run each, and then
        // the points near the ends of the common run.
        int deep_lo = run.lo + 1, deep_hi = run.hi - 1;
        bool simple = run.contiguous;
        for (int dx = -1; dx <= 1 && simple; ++dx)
          for (int dy = -1; dy <= 1 && simple; ++dy) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= d[0] || ny >= d[1]) {
              simple = false;
              break;
            }
            const RowRun& other = run_at(nx, ny);
            if (other.empty() || !other.contiguous) {
              simple = false;
              break;
            }
            deep_lo = std::max(deep_lo, other.lo + 1);
            deep_hi = std::min(deep_hi, other.hi - 1);
          }
        if (!simple) deep_lo = run.hi + 1, deep_hi = run.hi;
        const std::int8_t* m = mask.row(x, y);
        for (int z = run.lo; z <= run.hi; ++z) {
          if (z >= deep_lo && z <= deep_hi) {
            z = deep_hi;
            continue;
          }
          const std::int32_t a = row[z];
          if (m[z] != 0 || a >= 0) continue;
          for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy)
              for (int dz = -1; dz <= 1; ++dz) {
                const GridPoint q{x + dx, y + dy, z + dz};
                if (!mask.contains(q)) continue;
                const std::int8_t mq = mask(q);
                if (mq == 0) continue;
                const GridPoint rep = q + disc.combined_translation_vectors[static_cast<std::size_t>(-mq - 1)];
                if (!grid.contains(rep)) continue;
                const std::int32_t b = grid(rep);
                if (b < 0 && b != a) add_pair(out, a, b);
              }
        }
      }
  });
  std::vector<Pair> pairs;
  found.combine_each([&](const std::vector<Pair>& part) { pairs.insert(pairs.end(), part.begin(), part.end()); });
  std::sort(pairs.begin(), pairs.end());
  pairs.erase(std::unique(pairs.begin(), pairs.end()), pairs.end());
  return pairs;
}

template std::vector<Pair> cavity_intersections(const Grid3<std::int32_t>&, const Discretization&, util::Progress&);
template std::vector<Pair> cavity_intersections(const Grid3<std::int16_t>&, const Discretization&, util::Progress&);

}  // namespace vitrel::cavity
