#pragma once
// The overlay data of the comparison dialog: per structure, distributions put
// on one common axis and normalised to unit sum, so that structures of any
// size compare directly. Plain functions over the stored result records.
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"

namespace vitrel::gui::dialogs::diff {

// x values and one row per structure (same length as x).
struct Overlay {
  std::vector<double> x;
  std::vector<std::vector<double>> rows;
};

// Bar offsets for n structures, evenly spaced over [-half_span, half_span];
// {0} for one structure.
std::vector<double> bar_offsets(std::size_t n, double half_span);

// The union of the strings of every list, first appearance first.
std::vector<std::string> union_of(const std::vector<std::vector<std::string>>& lists);

// Coordination numbers of `element`: common axis of whole numbers from
// min(0, smallest) to max(0, largest) over every structure (the smallest
// first and the largest last value of sorted lists); each row the
// counts divided by their sum, zero where a structure lacks the number or the
// element.
Overlay coordination_overlay(const std::vector<const core::CoordinationNumberGroup*>& groups,
                             const std::string& element);

// Normalised angle histograms of one triplet on the first group's bin angles
// (all groups have as many bins, checked by the caller); a zero row where a
// structure lacks the triplet. With `sine` each value is divided by its bin's
// solid-angle share, so evenly spread directions read 1.
Overlay bond_angle_overlay(const std::vector<const core::BondAngleGroup*>& groups, const std::string& trio, bool sine);

// Histogram of q-values over [0, 1] with `bins` bins of width 1/bins (bin
// floor(q / width), plotted at the bin centres) divided by its sum. A q of
// exactly 1 belongs to the last bin; values outside [0, 1] are not counted.
// All zero without values.
Overlay q_value_histogram(const std::vector<double>& q, int bins);

// Ring sizes: x every size from the smallest to the largest over all
// structures; each row the rings of that size divided by the structure's
// ring count.
Overlay ring_size_overlay(const std::vector<std::vector<int>>& sizes);

// Q^n of `former`: x every n from 0 to the largest of any structure's table;
// each row the former's fractions of Q^n, zero where a structure lacks the former.
Overlay q_speciation_overlay(const std::vector<const core::NetworkGroup*>& groups, const std::string& former);

// The Voronoi volumes of the atoms of `element` (`elements` one symbol per
// atom, as the record is ordered).
std::vector<double> volumes_of_element(const core::VoronoiGroup& voronoi, const std::vector<std::string>& elements,
                                       const std::string& element);

// Per structure `bins` bins over [low, high] (a value equal to `high` in the
// last bin, values outside ignored), at the bin centres, divided by its sum.
Overlay value_histogram_overlay(const std::vector<std::vector<double>>& values, int bins, double low, double high);

// Per structure `bins` bins over the common range from the smallest to the
// largest value of all structures (identical values: value +- 0.5), x the
// left bin edges; weighted: each value counts with its magnitude. Rows
// divided by their sums.
struct EdgeOverlay {
  Overlay overlay;
  double bin_width = 0;
};
EdgeOverlay common_range_histograms(const std::vector<std::vector<double>>& values, int bins, bool weighted);

// Pore-size distributions on the bins of the narrowest bin width among them,
// from 0 to the widest diameter of any: each source bin's volume goes to the
// common bin holding its centre; x the common bins' centres; each row divided
// by its sum (the fraction of the free volume).
Overlay pore_size_overlay(const std::vector<const core::PoresGroup*>& groups);

}  // namespace vitrel::gui::dialogs::diff
