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
  // The minimum must lie at most this fraction of the peak height above zero
  // (after smoothing): a shallower dip does not separate two shells.
  double max_depth_ratio = 0.5;
  // Shells are the stretches where the smoothed g reaches at least this level
  // (the mean pair density); a first peak lower than this is not a shell.
  double min_peak_height = 1.0;
  // Points within this of the minimum value form its flat bottom; the
  // suggestion is the middle of that bottom (a gap free of pairs).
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
// stretch where g >= min_peak_height, the peak its highest point; the minimum is
// the lowest point between that shell and the next stretch where g rises to
// min_peak_height again (the flat bottom's middle). Absent when there is no
// shell, no next shell inside the grid, or the minimum is higher than
// max_depth_ratio times the peak. `peak` receives
// the first peak's position when there is one, `reason` the cause of absence.
std::optional<double> first_minimum_after_first_peak(const std::vector<double>& r, const std::vector<double>& g,
                                                     const BondSuggestionParameters& parameters,
                                                     std::optional<double>* peak = nullptr,
                                                     std::string* reason = nullptr);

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

// The same from a partial g(r) already computed (columns in pair order).
std::vector<BondSuggestion> suggest_bond_lengths(const core::Atoms& atoms, const std::vector<double>& r,
                                                 const core::Table& partial_gr,
                                                 const BondSuggestionParameters& parameters = {});

}  // namespace vitrel::computation
