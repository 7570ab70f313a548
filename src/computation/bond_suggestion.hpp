#pragma once
// Bond lengths suggested from the structure itself: for each element pair the
// position of the first minimum after the first peak of its partial g(r),
// smoothed with a Gaussian so that counting noise in small models does not
// create false minima. When the curve has no such minimum (no peak, a minimum
// too shallow to separate two shells, or no rise after it inside the cell) the
// answer is "no clear minimum".
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/table.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

inline constexpr const char* no_clear_minimum = "no clear minimum";

struct BondSuggestionParameters {
  double dr = 0.01;         // histogram bin width, Angstrom
  double smoothing = 0.05;  // standard deviation of the Gaussian, Angstrom
  // Shells are stretches where the smoothed g reaches this level (the mean
  // pair density); the gap after the first shell ends where g reaches it again.
  double shell_level = 1.0;
  // A stretch whose highest point stays below this, or that holds fewer atom
  // pairs than min_shell_pairs, is counting noise, not the first shell.
  double min_peak_height = 2.0;
  double min_shell_pairs = 10;
  // The minimum must lie at most this fraction of the peak height above zero
  // (after smoothing): a shallower dip does not separate two shells.
  double max_depth_ratio = 0.5;
  // A minimum at most this high is an empty gap: the suggestion is the middle
  // of the stretch that low; otherwise it is the lowest point itself.
  double flat_tolerance = 0.02;
};

struct BondSuggestion {
  std::string first, second;     // the pair, as in `atoms.pairs`
  double covalent = 0;           // sum of the covalent radii
  std::optional<double> peak;    // position of the first peak, Angstrom
  std::optional<double> length;  // the suggestion; absent: no_clear_minimum
  std::string reason;            // why there is no suggestion ("" when there is one)
};

// Position of the first minimum after the first peak of the curve g on the grid
// r (equally spaced, r[0] = 0), smoothed first: the first shell is the first
// stretch at or above shell_level whose peak reaches min_peak_height (and, with
// `pair_counts`, atom pairs per bin, that holds min_shell_pairs pairs); the
// minimum is the lowest point between that shell and the next stretch at or
// above shell_level (an empty gap: its middle). Absent when there is no shell,
// no next stretch inside the grid, or the minimum is higher than
// max_depth_ratio times the peak. `peak` receives the first peak's position
// when there is one, `reason` the cause of absence.
std::optional<double> first_minimum_after_first_peak(const std::vector<double>& r, const std::vector<double>& g,
                                                     const BondSuggestionParameters& parameters,
                                                     std::optional<double>* peak = nullptr,
                                                     std::string* reason = nullptr,
                                                     const std::vector<double>* pair_counts = nullptr);

// The curve smoothed with a Gaussian of standard deviation `sigma` (Angstrom)
// on the grid spacing `dr`; points beyond the ends count as absent (the
// weights are renormalised there).
std::vector<double> smooth_gaussian(const std::vector<double>& g, double dr, double sigma);

// One suggestion per pair of `atoms.pairs`, from the partial g(r) of the
// structure up to the cell half-width. ValueError for a structure without cell
// vectors; a stop requested on `progress` throws util::Cancelled.
std::vector<BondSuggestion> suggest_bond_lengths(const core::Atoms& atoms,
                                                 const BondSuggestionParameters& parameters = {},
                                                 util::Progress& progress = util::no_progress());

// The same from a partial g(r) already computed (columns in pair order); the
// pair counts per bin are recovered from it with the cell volume.
std::vector<BondSuggestion> suggest_bond_lengths(const core::Atoms& atoms, const std::vector<double>& r,
                                                 const core::Table& partial_gr,
                                                 const BondSuggestionParameters& parameters = {});

}  // namespace vitrel::computation
