#pragma once
// Bond-angle distributions per element triplet (end, centre, end): for every
// atom, the angles between each two of its bonded neighbours, binned on a grid
// of nth + 1 angles 0, 180/nth, ..., 180 degrees. Each triplet's row is
// normalised to sum 1, optionally divided by the solid angle of each bin as
// well (see sine_corrected).
#include <optional>
#include <string>
#include <vector>

#include "computation/atom_share.hpp"
#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "core/table.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

inline constexpr int max_angle_bins = 10000;

struct AngleDistribution {
  std::vector<double> cth;  // nth + 1 bin angles, degrees
  core::Table rows;         // one row per triplet of `atoms.trios`, nth + 1 columns
  std::vector<std::int64_t> totals;  // angles counted per triplet (row sums before normalising)
};

// Share of the unit sphere in bin k of the nth + 1 angle bins, as angle_bin
// assigns them: (cos theta_low - cos theta_high) / 2, the half-width end bins
// included. The shares of all bins sum to 1.
double solid_angle_share(int k, int nth);

// A normalised distribution value of bin k (of nth + 1) divided by the bin's
// solid-angle share: the "sine" normalisation of every bond-angle plot, export
// and stored row. Directions spread evenly over the sphere read 1 in every
// bin; dividing by the bin's solid angle rather than sin of its centre keeps
// the end bins at 0 and 180 degrees finite.
double sine_corrected(double value, int k, int nth);

// Bin of an angle in degrees: the nearest multiple of 180/nth, an angle exactly
// halfway going to the lower bin (ceil((theta - delta/2) / delta)).
int angle_bin(double theta, int nth);

// All triplets in `atoms.trios` order; a triplet that never occurs has a row of
// zeros. ValueError for nth outside 1 ... max_angle_bins, an empty structure
// or bonded atoms that coincide (closer than coincidence_distance). Without
// `bond_lengths` the structure's own table is used (KeyError for a missing
// pair). Parallel over centre atoms; a stop requested on `progress` throws
// util::Cancelled.
AngleDistribution triplets(const core::Atoms& atoms, int nth = 10, bool norm_sin = true,
                           const core::BondLengths* bond_lengths = nullptr,
                           util::Progress& progress = util::no_progress());

// triplets in two steps, for processes that each take a share of the centre
// atoms: the angle counts of the share (one row of nth + 1 bins per triplet of
// `atoms.trios`, nth capped as in triplets), then the distribution from the
// summed counts, exactly as triplets gives it.
std::vector<std::int64_t> triplet_counts(const core::Atoms& atoms, int nth, const core::BondLengths* bond_lengths,
                                         AtomShare share, util::Progress& progress = util::no_progress());
AngleDistribution triplets_from_counts(const core::Atoms& atoms, int nth, bool norm_sin,
                                       const std::vector<std::int64_t>& counts);

// The `bond_angle` record: the triplets that occur at least once (row sum > 0),
// with their names; nth as requested. The window's panel and the command line
// store rows without sine division, the library analysis with it.
core::BondAngleGroup bond_angle_group(const core::Atoms& atoms, int nth, bool norm_sin,
                                      util::Progress& progress = util::no_progress());
// The record of a distribution computed before.
core::BondAngleGroup bond_angle_group(const core::Atoms& atoms, const AngleDistribution& all);

// The kept names as logged after a calculation: in brackets, each in single
// quotes, separated by single blanks: ['Si-O-Si' 'O-Si-O'].
std::string triplet_names_text(const std::vector<std::string>& trios);

}  // namespace vitrel::computation
