/*
 * Measures the angles between the bonded neighbours of every centre atom and turns them into one
 * distribution per element triplet. `triplet_counts` fills an integer table for a share of the
 * centres, `triplets_from_counts` normalises a complete table, and `bond_angle_group` keeps the
 * rows that hold any angle. The two steps agree on the table's layout through `trio_row`, and the
 * bins of `angle_bin` and `solid_angle_share` must have the same edges. Tables of several shares
 * have to be added element by element before they are normalised, since fractions of separate
 * shares cannot simply be summed.
 */
#include "computation/bond_angles.hpp"

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

#include "computation/geometry.hpp"
#include "computation/input_checks.hpp"
#include "computation/neighbours.hpp"
#include "core/errors.hpp"
#include "core/minimum_image.hpp"

namespace vitrel::computation {

// Integrates sin(theta) over the bin and divides by the whole sphere's value of 2. With nth = 10,
// bin 5 spans 81 to 99 degrees and gets 0.156, while bin 0 spans only 0 to 9 degrees and gets
// 0.0062.
double solid_angle_share(int k, int nth) {
  // angle_bin puts theta in bin k for k*delta - delta/2 < theta <= k*delta + delta/2.
  const double delta = 180.0 / nth;
  // Clamping cuts the end bins to half width: for nth = 10, bin 0 would start at -9 degrees and
  // bin 10 would end at 189.
  const double low = std::clamp((k - 0.5) * delta, 0.0, 180.0);
  const double high = std::clamp((k + 0.5) * delta, 0.0, 180.0);
  const double to_radians = std::numbers::pi / 180.0;
  return (std::cos(low * to_radians) - std::cos(high * to_radians)) / 2.0;
}

// `k` must lie in 0 ... nth: outside it both edges clamp to the same angle and the divisor is 0.
// With nth = 10, a value of 0.1 becomes 16.2 in bin 0 but 0.64 in bin 5.
double sine_corrected(double value, int k, int nth) { return value / solid_angle_share(k, nth); }

int angle_bin(double theta, int nth) {
  const double delta = 180.0 / nth;
  // With nth = 10, 109.47 degrees gives ceil(5.58) = 6, the bin at 108 degrees; exactly 9 degrees
  // gives 0 and stays in bin 0. The clamp below keeps rounding at the ends from leaving the table.
  const int k = static_cast<int>(std::ceil((theta - delta / 2.0) / delta));
  return std::clamp(k, 0, nth);
}

namespace {

// Row of a triplet in the counts: t1 outer, centre t2, t3 <= t1 inner.
std::size_t trio_row(int n, int t1, int t2, int t3) {
  // Each outer kind t1 owns n * (t1 + 1) rows, so the first term counts the rows of all smaller
  // t1. For n = 2 the triplet (1, 0, 1) lands in row 2 + 0 + 1 = 3 of 6. The order must stay that
  // of the loops in `triplets_from_counts` and of `atoms.trios`.
  return static_cast<std::size_t>(n) * t1 * (t1 + 1) / 2 + static_cast<std::size_t>(t2) * (t1 + 1) + t3;
}

}  // namespace

std::vector<std::int64_t> triplet_counts(const core::Atoms& atoms, int nth, const core::BondLengths* bond_lengths,
                                         AtomShare share, util::Progress& progress) {
  check_bin_count(nth, max_angle_bins, "The number of angle bins");
  require_atoms(atoms, "Bond-angle distributions");
  if (!share.valid()) throw core::ValueError("triplet_counts: share outside 0 ... parts-1");
  const BondedNeighbourSearch search(atoms, bond_lengths);
  const int n = static_cast<int>(atoms.symbols.size());
  const std::size_t bins = static_cast<std::size_t>(nth) + 1;
  const std::size_t ntrios = static_cast<std::size_t>(n) * n * (n + 1) / 2;
  const std::size_t table_size = ntrios * bins;
  auto trio = [n](int t1, int t2, int t3) { return trio_row(n, t1, t2, t3); };
  // Plain variables, not a structured binding: clang 14 cannot capture those in lambdas.
  const std::pair<int, int> bounds = share_range(atoms.number, share);
  const int first = bounds.first, last = bounds.second;
  const std::vector<int>& kinds = search.kinds();
  const core::Grid* grid = search.grid();
  // Normalised positions are fetched only with a grid; without one the angles come from the plain
  // Cartesian positions.
  const core::Positions* norm = grid ? &*atoms.norm_positions() : nullptr;
  const bool images = search.through_images();

  // Working memory of one thread. Its count table needs no locks, and the neighbour lists keep
  // their storage from atom to atom.
  struct Scratch {
    std::vector<std::int64_t> counts;
    BondedNeighbours neighbours;
    BondedNeighbourSearch::Buffers buffers;
    std::vector<core::Vec3> s;  // minimum-image differences of the neighbours
  };
  // The function runs once per thread, at its first `local()`, so each table starts at zero.
  // Memory grows with the number of threads times `table_size`.
  tbb::enumerable_thread_specific<Scratch> scratch([&] {
    Scratch fresh;
    fresh.counts.assign(table_size, 0);
    return fresh;
  });
  std::atomic<int> done{0};
  tbb::parallel_for(tbb::blocked_range<int>(first, last, 256), [&](const tbb::blocked_range<int>& range) {
    progress.check_stop();
    Scratch& local = scratch.local();
    for (int i = range.begin(); i != range.end(); ++i) {
      search.find(i, local.neighbours, local.buffers);
      const auto& nb = local.neighbours.indices;
      if (nb.size() < 2) continue;
      // Must come before the cosine, which divides by both bond lengths: a neighbour on top of the
      // centre would give 0/0.
      for (std::size_t m = 0; m < nb.size(); ++m) require_apart(local.neighbours.distances[m], i, nb[m], "bonded");
      const int t2 = kinds[i];
      if (grid && images) {
        local.s = local.neighbours.coords;  // the minimum image is not the bonded one
      } else if (grid) {
        // The neighbour search supplies indices here and the difference is folded anew, which is
        // right only as long as each bond is the minimum image.
        local.s.resize(nb.size());
        for (std::size_t m = 0; m < nb.size(); ++m)
          for (int c = 0; c < 3; ++c) local.s[m][c] = core::fold_normalised((*norm)(nb[m], c) - (*norm)(i, c));
      }
      // Takes each unordered pair of neighbours once, so a centre with 4 neighbours adds 6 angles.
      for (std::size_t j = 0; j < nb.size(); ++j)
        for (std::size_t k = j + 1; k < nb.size(); ++k) {
          double cos_theta;
          if (grid) {
            const core::Vec3& sj = local.s[j];
            const core::Vec3& sk = local.s[k];
            // `s` is in normalised coordinates, where a plain dot product is not a length. With
            // the metric in between, s · (metric s) is the squared distance in real space, also
            // for a skewed cell.
            const double dj = std::sqrt(sj.dot(grid->metric * sj)), dk = std::sqrt(sk.dot(grid->metric * sk));
            cos_theta = sj.dot(grid->metric * sk) / (dj * dk);
          } else {
            cos_theta = cosine(atoms.positions.row(nb[j]).transpose(), atoms.positions.row(i).transpose(),
                               atoms.positions.row(nb[k]).transpose());
          }
          // Rounding can push the cosine of three atoms in line just past 1 or -1, where `acos`
          // returns NaN.
          cos_theta = std::clamp(cos_theta, -1.0, 1.0);
          const double theta = std::acos(cos_theta) * 180.0 / std::numbers::pi;
          const int a = kinds[nb[j]], b = kinds[nb[k]];
          // Sorting the two end kinds puts a triplet and its mirror image in the same row: ends
          // (0, 1) and (1, 0) both give t1 = 1, t3 = 0.
          const int t1 = std::max(a, b), t3 = std::min(a, b);
          ++local.counts[trio(t1, t2, t3) * bins + angle_bin(theta, nth)];
        }
    }
    // `fetch_add` returns the value before the addition, so the chunk's own size is added again to
    // get the total including it.
    const int finished = done.fetch_add(static_cast<int>(range.size())) + static_cast<int>(range.size());
    progress.report_count(static_cast<std::size_t>(finished), static_cast<std::size_t>(last - first));
  });
  // Catches a stop requested after the last chunk made its check, so that a cancelled run does not
  // return counts.
  progress.check_stop();

  // Integer sums do not depend on which thread took which chunk, so the result is the same in
  // every run.
  std::vector<std::int64_t> counts(table_size, 0);
  for (const Scratch& local : scratch)
    for (std::size_t k = 0; k < table_size; ++k) counts[k] += local.counts[k];
  return counts;
}

AngleDistribution triplets_from_counts(const core::Atoms& atoms, int nth, bool norm_sin,
                                       const std::vector<std::int64_t>& counts) {
  check_bin_count(nth, max_angle_bins, "The number of angle bins");
  const int n = static_cast<int>(atoms.symbols.size());
  const std::size_t bins = static_cast<std::size_t>(nth) + 1;
  const std::size_t ntrios = static_cast<std::size_t>(n) * n * (n + 1) / 2;
  // The expected size follows from the kinds and nth: 2 kinds and nth = 10 need 6 * 11 = 66
  // counts.
  if (counts.size() != ntrios * bins) throw core::ValueError("triplets_from_counts: counts of another table");
  auto trio = [n](int t1, int t2, int t3) { return trio_row(n, t1, t2, t3); };
  AngleDistribution out;
  const double delta = 180.0 / nth;
  out.cth.resize(bins);
  for (std::size_t k = 0; k < bins; ++k) out.cth[k] = static_cast<double>(k) * delta;
  out.rows.rows = ntrios;
  out.rows.columns = bins;
  out.rows.values.assign(ntrios * bins, 0.0);
  // Runs in step with the three loops and equals `trio(t1, t2, t3)` at every turn.
  std::size_t row = 0;
  for (int t1 = 0; t1 < n; ++t1)
    for (int t2 = 0; t2 < n; ++t2)
      for (int t3 = 0; t3 <= t1; ++t3, ++row) {
        const std::int64_t* c = &counts[trio(t1, t2, t3) * bins];
        std::int64_t total = 0;
        for (std::size_t k = 0; k < bins; ++k) total += c[k];
        out.totals.push_back(total);
        // The row stays at zero, which also avoids dividing 0 by 0. The total is stored before
        // this, so `totals` has an entry for every triplet.
        if (total == 0) continue;
        double* y = &out.rows.values[row * bins];
        for (std::size_t k = 0; k < bins; ++k) {
          y[k] = static_cast<double>(c[k]) / static_cast<double>(total);
          // After this step the row's values no longer sum to 1; their sum weighted with the
          // solid-angle shares does.
          if (norm_sin) y[k] = sine_corrected(y[k], static_cast<int>(k), nth);
        }
      }
  return out;
}

AngleDistribution triplets(const core::Atoms& atoms, int nth, bool norm_sin, const core::BondLengths* bond_lengths,
                           util::Progress& progress) {
  // The empty braces are the default share, part 0 of 1, which covers all centre atoms.
  return triplets_from_counts(atoms, nth, norm_sin, triplet_counts(atoms, nth, bond_lengths, {}, progress));
}

core::BondAngleGroup bond_angle_group(const core::Atoms& atoms, int nth, bool norm_sin, util::Progress& progress) {
  return bond_angle_group(atoms, triplets(atoms, nth, norm_sin, nullptr, progress));
}

core::BondAngleGroup bond_angle_group(const core::Atoms& atoms, const AngleDistribution& all) {
  core::BondAngleGroup group;
  group.nth = static_cast<std::int64_t>(all.cth.size()) - 1;  // as capped
  group.cth = all.cth;
  group.ncth.columns = all.rows.columns;
  for (std::size_t t = 0; t < all.rows.rows; ++t) {
    // `t` indexes totals, names and rows alike, so `all` must come from the same structure as
    // `atoms`.
    if (all.totals[t] == 0) continue;
    group.trios.push_back(atoms.trios[t]);
    group.ncth.values.insert(group.ncth.values.end(), all.rows.values.begin() + t * all.rows.columns,
                             all.rows.values.begin() + (t + 1) * all.rows.columns);
    // Counts up with each appended row, so that `values` holds exactly rows * columns numbers.
    ++group.ncth.rows;
  }
  return group;
}

// The blank goes before every name but the first; an empty list gives "[]".
std::string triplet_names_text(const std::vector<std::string>& trios) {
  std::string text = "[";
  for (std::size_t t = 0; t < trios.size(); ++t) text += (t ? " '" : "'") + trios[t] + "'";
  return text + "]";
}

}  // namespace vitrel::computation
