#pragma once
// Coordination numbers: the tally of neighbours per element pair within a
// distance window (printed as a table), and the coordination-number histogram
// of the bond network (atoms of each element with each number of bonds).
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "computation/atom_share.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

// How many atoms of kind a have exactly c neighbours of kind b with
// rmin[p] <= distance <= rmax[p] (p the pair index of a and b). Atoms without a
// neighbour of kind b are not tallied for b. Counts beyond 20 are kept too
// (the table simply gets more rows).
struct NeighbourTally {
  std::vector<std::string> symbols;        // kinds by element number
  std::vector<int> atoms_of_kind;          // N_a
  std::vector<double> rmin, rmax;          // per pair, pair order
  // counts[a * n + b][c] = atoms of kind a with c neighbours of kind b (c >= 1;
  // index 0 unused). Each vector is as long as the largest count + 1.
  std::vector<std::vector<std::int64_t>> counts;
  std::int64_t count(int a, int b, int c) const;
};

// Needs the neighbour grid: ValueError for a structure without one, and for
// rmin/rmax not holding one value per element pair. With a `share` only the
// atoms of that share are tallied (summing the shares' counts row by row gives
// the whole tally).
NeighbourTally tally_neighbours(const core::Atoms& atoms, std::span<const double> rmin, std::span<const double> rmax,
                                AtomShare share = {});

// The coordination table as printed: "Calculation of neighbours", the kinds, the
// windows, then per ordered kind pair the rows " {:>10d} {:>10d} {:>10.3f}"
// (count, atoms, percentage) and " Average coordination {:>6.2f}".
std::vector<std::string> format_neighbour_table(const NeighbourTally& tally);

// Tallies and prints the table through util::messages::print_text; prints
// "Not found Atoms data" for a null structure.
void neighbors(const core::Atoms* atoms, std::span<const double> rmin, std::span<const double> rmax);

// Coordination-number histogram of the bond network: coordination number =
// length of an atom's bond list; elements in `atoms.symbols` order; coord_num =
// cmin ... cmax; list_counts (E, C) as doubles. ValueError when the structure
// has no atoms or no bonds (cell too small for the bond lengths).
core::CoordinationNumberGroup coordination_numbers(const core::Atoms& atoms,
                                                   util::Progress& progress = util::no_progress());

// Mean coordination of the bond network per element pair: mean[a][b] = the
// bonds from atoms of kind a to atoms of kind b over the atoms of kind a
// (kinds in atoms.symbols order; 0 for a kind without atoms). Summed over b it
// is the mean of a's coordination-number histogram. Errors as
// coordination_numbers.
struct PairCoordination {
  std::vector<std::string> elements;
  std::vector<std::vector<double>> mean;
};
PairCoordination mean_pair_coordination(const core::Atoms& atoms);

// coordination_numbers in two steps, for processes that each take a share of
// the atoms: per element (atoms.symbols order) the number of the share's atoms
// with c bonds at index c (each row as long as its largest c + 1, at least 1);
// then the group from the counts summed row by row, exactly as
// coordination_numbers gives it. The errors are those of coordination_numbers.
std::vector<std::vector<std::int64_t>> coordination_counts(const core::Atoms& atoms, AtomShare share,
                                                           util::Progress& progress = util::no_progress());
core::CoordinationNumberGroup coordination_numbers_from_counts(const core::Atoms& atoms,
                                                               const std::vector<std::vector<std::int64_t>>& counts);

}  // namespace vitrel::computation
