/*
 * Counts atom pairs by distance over the periodic images within the histogram's range. After the
 * input is checked, atoms are shared out among threads; each pair is folded to one difference
 * vector, and the image search then visits its shifted copies. Every thread fills a table of its
 * own, and the tables are added up at the end.
 */
#include "computation/image_pair_histogram.hpp"

#include <atomic>
#include <cmath>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "core/minimum_image.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::computation {

CountTable image_pair_histogram(const HistogramInput& input, util::Progress& progress) {
  if (!input.positions) throw core::ValueError("pair_histogram: no positions");
  if (!input.periodic || input.truncated)
    throw core::ValueError("pair_histogram: periodic images are searched only in parallelepiped cells");
  const core::Positions& u = *input.positions;
  const int natoms = static_cast<int>(u.rows());
  if (static_cast<int>(input.types.size()) != natoms)
    throw core::ValueError("pair_histogram: one type per atom is needed");
  // The negated comparison refuses NaN along with zero and negative steps.
  if (!(input.dr > 0) || !std::isfinite(input.dr)) throw core::ValueError("dr must be a positive number");
  if (input.nr < 1) throw core::ValueError("pair_histogram: nr must be at least 1");
  if (!u.allFinite()) throw core::ValueError("Atom positions must be finite numbers");
  for (int t : input.types)
    if (t < 0 || t >= input.ntypes) throw core::ValueError("pair_histogram: type index out of range");
  for (int i = 0; i < natoms; ++i)
    for (int q = 0; q < 3; ++q)
      if (std::abs(u(i, q)) > core::Grid::max_normalised)
        throw core::ValueError("Atom positions lie too far outside the cell");

  // Zero types can get past the checks above when there are no atoms; the result then still has
  // one column. Three types give 3 * 4 / 2 = 6 pair columns.
  const int ntypes = std::max(input.ntypes, 1);
  const int npair = ntypes * (ntypes + 1) / 2;
  const int nr = input.nr;
  const double dr = input.dr;
  const core::Mat3& G = input.metric;
  double g[9];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) g[r * 3 + c] = G(r, c);
  // Row norms of V^-1 from the metric: (G^-1)_kk = |row k of V^-1|^2.
  const core::Mat3 inverse = G.inverse();
  // A sphere of radius R extends R times the k-th of these norms along normalised axis k, which
  // bounds how many shifts along that axis can matter.
  const std::array<double, 3> reach{std::sqrt(inverse(0, 0)), std::sqrt(inverse(1, 1)), std::sqrt(inverse(2, 2))};
  // Every distance whose bin is below nr, with a margin; the bin test decides.
  const double radius = (nr - 0.5) * dr * (1.0 + 1e-9);

  // A thread gets its zeroed table on first use, so the increments below need no lock.
  tbb::enumerable_thread_specific<std::vector<std::int64_t>> tables(
      [&] { return std::vector<std::int64_t>(static_cast<std::size_t>(nr) * npair, 0); });
  std::atomic<int> done{0};
  // Atom i is paired with i + 1 atoms, itself included, so later atoms cost more. Blocks of about
  // 8 let TBB even out the load.
  tbb::parallel_for(tbb::blocked_range<int>(0, natoms, 8), [&](const tbb::blocked_range<int>& range) {
    auto& table = tables.local();
    for (int i = range.begin(); i < range.end(); ++i) {
      progress.check_stop();
      for (int j = 0; j <= i; ++j) {
        // Later minus earlier atom, folded as the minimum-image kernel does.
        double x0[3];
        for (int q = 0; q < 3; ++q) x0[q] = core::fold_normalised(u(i, q) - u(j, q));
        const int column = core::pair_index(input.types[i], input.types[j], ntypes);
        core::for_each_image(x0, g, reach, radius, [&](const double* x, double, const std::array<int, 3>& n) {
          // An atom lies equally far from its images at shifts n and -n, so one of the two is
          // kept, the one that compares greater than zero: (0,1,-2) counts, (0,-1,2) does not. The
          // zero shift, the atom itself, drops out as well.
          if (j == i && !(n > std::array<int, 3>{0, 0, 0})) return;
          const double v = x[0] * (g[0] * x[0] + g[1] * x[1] + g[2] * x[2]) +
                           x[1] * (g[3] * x[0] + g[4] * x[1] + g[5] * x[2]) +
                           x[2] * (g[6] * x[0] + g[7] * x[1] + g[8] * x[2]);
          const double bin = distance_bin(v, dr);
          // The bin is compared as a double before the cast, so a distance beyond the table never
          // becomes an index.
          if (bin < nr) ++table[static_cast<std::size_t>(bin) * npair + column];
        });
      }
      // The counter is atomic because blocks finish in any order; the fraction therefore counts
      // finished atoms, not the highest index reached.
      progress.report(static_cast<double>(++done) / natoms);
    }
  });

  CountTable result;
  result.rows = nr;
  result.columns = npair;
  result.values.assign(static_cast<std::size_t>(nr) * npair, 0);
  // The tables hold integers, so the sums do not depend on how the atoms were split among threads.
  for (const auto& table : tables)
    for (std::size_t k = 0; k < table.size(); ++k) result.values[k] += table[k];
  return result;
}

}  // namespace vitrel::computation
