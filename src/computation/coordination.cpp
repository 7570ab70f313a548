/*
 * Counts the neighbours of atoms in two ways: within a distance window per element pair, found
 * through the neighbour grid, and as the length of each atom's bond list. Both ways fill integer
 * histograms that grow as larger counts turn up, so the results of separate atom shares can be
 * added row by row before anything is divided. Percentages, averages and the final table of
 * doubles are derived afterwards from those integers. The whole-structure entry points simply
 * chain the two steps with the default share.
 */
#include "computation/coordination.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <fmt/format.h>

#include "computation/input_checks.hpp"
#include "computation/neighbours.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::computation {

// An out-of-range c gives 0, which is the right answer because rows stop at the largest count
// seen. Kinds a and b are not checked and must lie in 0 ... n-1.
std::int64_t NeighbourTally::count(int a, int b, int c) const {
  const auto& row = counts[static_cast<std::size_t>(a) * symbols.size() + b];
  return c >= 1 && c < static_cast<int>(row.size()) ? row[c] : 0;
}

NeighbourTally tally_neighbours(const core::Atoms& atoms, std::span<const double> rmin, std::span<const double> rmax,
                                AtomShare share) {
  const core::Grid* grid = atoms.grid();
  if (grid == nullptr) throw core::ValueError("The coordination table needs a periodic cell with lattice vectors.");
  const int n = static_cast<int>(atoms.symbols.size());
  // One window per unordered pair, like pairs included: 3 kinds need 3 * 4 / 2 = 6.
  const std::size_t npairs = static_cast<std::size_t>(n * (n + 1) / 2);
  if (rmin.size() != npairs || rmax.size() != npairs)
    throw core::ValueError(fmt::format("The coordination table needs {} minimum and {} maximum distances (one per "
                                       "element pair), not {} and {}.",
                                       npairs, npairs, rmin.size(), rmax.size()));
  // NaN and infinity fail here too. A window with rmin above rmax passes and simply matches no
  // distance. The pair number in the message counts from 1.
  for (std::size_t k = 0; k < npairs; ++k)
    if (!(std::isfinite(rmin[k]) && std::isfinite(rmax[k]) && rmin[k] >= 0 && rmax[k] >= 0))
      throw core::ValueError(fmt::format("The coordination table's distances must be finite numbers >= 0, not "
                                         "{} ... {} (pair {}).",
                                         rmin[k], rmax[k], k + 1));
  if (!share.valid()) throw core::ValueError("tally_neighbours: share outside 0 ... parts-1");
  NeighbourTally tally;
  tally.symbols = atoms.symbols;
  // These totals are those of the whole structure even when only a share is tallied, so
  // percentages are meaningful once the counts of all shares have been summed.
  tally.atoms_of_kind = atoms.ni;
  tally.rmin.assign(rmin.begin(), rmin.end());
  tally.rmax.assign(rmax.begin(), rmax.end());
  tally.counts.assign(static_cast<std::size_t>(n * n), std::vector<std::int64_t>(1, 0));
  const std::vector<int> kinds = kind_indices(atoms);
  // One grid search per atom at the largest rmax covers every pair; the narrower window of each
  // pair is applied to the hits afterwards.
  const double reach = *std::max_element(rmax.begin(), rmax.end());

  core::NeighbourList list;
  std::vector<int> per_kind(static_cast<std::size_t>(n));
  const auto [first, last] = share_range(atoms.number, share);
  for (int i = first; i < last; ++i) {
    const int a = kinds[i];
    // The buffer is reused from atom to atom, so it must be cleared or the previous atom's
    // neighbours would be added in.
    std::fill(per_kind.begin(), per_kind.end(), 0);
    // The index range spans all atoms, not the share: a share limits the central atoms, while
    // their neighbours may belong to any share.
    if (reach >= 0) grid->neighbours(i, reach, 0, atoms.number - 1, list);
    else list.clear();
    for (std::size_t k = 0; k < list.size(); ++k) {
      const int b = kinds[list.inei[k]];
      const int p = core::pair_index(a, b, n);
      // Both ends of the window are inclusive. The window belongs to the unordered pair, but the
      // count goes to the neighbour's kind b, so a-b and b-a are tallied separately.
      if (rmin[p] <= list.d[k] && list.d[k] <= rmax[p]) ++per_kind[b];
    }
    for (int b = 0; b < n; ++b) {
      const int c = per_kind[b];
      if (c < 1) continue;
      auto& row = tally.counts[static_cast<std::size_t>(a * n + b)];
      // Rows grow on demand: an atom with 4 neighbours extends a row of length 1 to length 5,
      // making index 4 valid.
      if (static_cast<int>(row.size()) <= c) row.resize(static_cast<std::size_t>(c) + 1, 0);
      ++row[c];
    }
  }
  return tally;
}

std::vector<std::string> format_neighbour_table(const NeighbourTally& tally) {
  auto join = [](const std::vector<double>& values) {
    std::string out;
    for (double v : values) out += " " + util::repr_double(v);
    return out;
  };
  std::vector<std::string> lines{"Calculation of neighbours", "",
                                 fmt::format("No. of atom types = {}", tally.symbols.size()), "",
                                 "Minimum bond lengths = " + join(tally.rmin),
                                 "Maximum bond lengths = " + join(tally.rmax), ""};
  const int n = static_cast<int>(tally.symbols.size());
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      lines.push_back(fmt::format("{0} - {1} neighbours :", tally.symbols[a], tally.symbols[b]));
      lines.emplace_back();
      const auto& row = tally.counts[static_cast<std::size_t>(a * n + b)];
      double average = 0;
      for (std::size_t c = 1; c < row.size(); ++c) {
        if (row[c] == 0) continue;
        // The divisor is every atom of kind a, including those without a b neighbour, so the
        // percentages of a block may add up to less than 100.
        const double q = static_cast<double>(row[c]) * 100.0 / tally.atoms_of_kind[a];
        lines.push_back(fmt::format(" {:>10d} {:>10d} {:>10.3f}", c, row[c], q));
        // Sums c times the fraction of atoms having it. With 40 atoms, 30 having 4 neighbours and
        // 10 having 3, the shares are 75 % and 25 % and the average is 3.00 + 0.75 = 3.75.
        average += q * static_cast<double>(c) / 100.0;
      }
      lines.emplace_back();
      lines.push_back(fmt::format(" Average coordination {:>6.2f}", average));
      lines.push_back("---------------------------");
      lines.emplace_back();
    }
  return lines;
}

void neighbors(const core::Atoms* atoms, std::span<const double> rmin, std::span<const double> rmax) {
  if (atoms == nullptr) {
    util::messages::print_text("Not found Atoms data");
    return;
  }
  // The complete table is built before the first line is printed, so a ValueError from the tally
  // leaves no partial output.
  for (const auto& line : format_neighbour_table(tally_neighbours(*atoms, rmin, rmax)))
    util::messages::print_text(line);
}

std::vector<std::vector<std::int64_t>> coordination_counts(const core::Atoms& atoms, AtomShare share,
                                                           util::Progress& progress) {
  require_atoms(atoms, "Coordination numbers");
  if (!share.valid()) throw core::ValueError("coordination_counts: share outside 0 ... parts-1");
  progress.step("Finding the bonds");
  const auto& bonds = atoms.bonds();
  progress.check_stop();
  if (!bonds)
    throw core::ValueError("No bonds: the cell is too small for the bond lengths, so there are no coordination numbers.");
  const std::vector<int> kinds = kind_indices(atoms);
  // Index 0 is in use here, unlike in the distance tally: an atom with an empty bond list is
  // counted there.
  std::vector<std::vector<std::int64_t>> counts(atoms.symbols.size(), std::vector<std::int64_t>(1, 0));
  const auto [first, last] = share_range(atoms.number, share);
  for (int i = first; i < last; ++i) {
    auto& row = counts[static_cast<std::size_t>(kinds[i])];
    const std::size_t c = (*bonds)[i].size();
    if (row.size() <= c) row.resize(c + 1, 0);
    ++row[c];
  }
  return counts;
}

core::CoordinationNumberGroup coordination_numbers_from_counts(const core::Atoms& atoms,
                                                               const std::vector<std::vector<std::int64_t>>& counts) {
  // Only the number of element rows is compared; the caller must pass counts summed over all
  // shares of this same structure.
  if (counts.size() != atoms.symbols.size())
    throw core::ValueError("coordination_numbers_from_counts: counts of another structure");
  // The smallest and largest bond count any atom has.
  std::size_t cmin = std::numeric_limits<std::size_t>::max(), cmax = 0;
  for (const auto& row : counts)
    for (std::size_t c = 0; c < row.size(); ++c)
      if (row[c] > 0) cmin = std::min(cmin, c), cmax = std::max(cmax, c);
  // With no atom counted, cmin keeps its huge starting value and cmax stays 0, which is how the
  // empty case shows.
  if (cmin > cmax) throw core::ValueError("Coordination numbers need a structure with atoms.");
  core::CoordinationNumberGroup group;
  group.elements = atoms.symbols;
  // The range has no gaps: if atoms have only 2 or 4 bonds, the columns are 2, 3 and 4, and column
  // 3 holds zeros.
  for (std::size_t c = cmin; c <= cmax; ++c) group.coord_num.push_back(static_cast<std::int64_t>(c));
  group.list_counts.rows = atoms.symbols.size();
  group.list_counts.columns = group.coord_num.size();
  group.list_counts.values.assign(group.list_counts.rows * group.list_counts.columns, 0.0);
  // Values are stored row by row, one row per element. With cmin 2 and 3 columns, element 1 with 3
  // bonds lands at 1 * 3 + 3 - 2 = 4. Rows that end before cmax keep the zeros assigned above.
  for (std::size_t e = 0; e < counts.size(); ++e)
    for (std::size_t c = cmin; c <= cmax && c < counts[e].size(); ++c)
      group.list_counts.values[e * group.list_counts.columns + c - cmin] = static_cast<double>(counts[e][c]);
  return group;
}

PairCoordination mean_pair_coordination(const core::Atoms& atoms) {
  require_atoms(atoms, "Coordination numbers");
  const auto& bonds = atoms.bonds();
  if (!bonds)
    throw core::ValueError("No bonds: the cell is too small for the bond lengths, so there are no coordination numbers.");
  const std::vector<int> kinds = kind_indices(atoms);
  const std::size_t n = atoms.symbols.size();
  PairCoordination result{atoms.symbols, std::vector<std::vector<double>>(n, std::vector<double>(n, 0.0))};
  std::vector<std::int64_t> atoms_of_kind(n, 0);
  for (int i = 0; i < atoms.number; ++i) {
    const auto a = static_cast<std::size_t>(kinds[i]);
    ++atoms_of_kind[a];
    // Each list entry counts for the atom owning the list, so the matrix need not be symmetric: 16
    // bonds listed at both ends between 4 atoms of a and 8 of b give means of 4 and 2.
    for (const int j : (*bonds)[i]) result.mean[a][static_cast<std::size_t>(kinds[j])] += 1.0;
  }
  // The guard leaves a kind without atoms at 0 instead of turning 0 / 0 into NaN.
  for (std::size_t a = 0; a < n; ++a)
    if (atoms_of_kind[a] > 0)
      for (double& m : result.mean[a]) m /= static_cast<double>(atoms_of_kind[a]);
  return result;
}

core::CoordinationNumberGroup coordination_numbers(const core::Atoms& atoms, util::Progress& progress) {
  return coordination_numbers_from_counts(atoms, coordination_counts(atoms, {}, progress));
}

}  // namespace vitrel::computation
