#pragma once
// The pair-distance histogram kernel: counts every unordered atom pair into the
// distance bin k = round-half-even(distance / dr), one column per element-type
// pair, dropping bins k >= nr. The table equals the plain double loop over
// i > j exactly: each pair's distance is computed by the same floating-point
// steps (difference u_i - u_j of the later minus the earlier atom, the fold into
// [-1, 1), sqrt(s^T G s)); the cell list only skips pairs that cannot reach a
// bin below nr, and the bin is found through exact thresholds on s^T G s (or
// from a float estimate where its error bound keeps it clear of a bin edge).
#include <span>
#include <vector>

#include "computation/atom_share.hpp"
#include "core/cell.hpp"
#include "core/table.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

// Row-major table of counts: rows are distance bins, columns type pairs.
using CountTable = core::CountTable;

// Which distance code runs: the AVX-512 one where the processor has it, else
// the AVX2 one, else the plain one. All give identical tables; tests force
// each to check that.
enum class DistanceCode { automatic, scalar, avx2, avx512 };
// Whether this processor runs the AVX2 / AVX-512 code.
bool avx2_available();
bool avx512_available();

struct HistogramInput {
  // Normalised positions (periodic: the cell spans -1 ... 1 per axis) or
  // Cartesian positions (not periodic), in file order.
  const core::Positions* positions = nullptr;
  std::span<const int> types;  // type index of each atom, 0 ... ntypes-1
  int ntypes = 0;
  core::Mat3 metric = core::Mat3::Identity();  // G = V^T V; identity for Cartesian input
  int nr = 0;
  double dr = 0;
  bool periodic = true;    // fold differences into [-1, 1) (minimum image, period 2)
  bool truncated = false;  // truncated-octahedron image (periodic only)
  DistanceCode code = DistanceCode::automatic;  // avx2/avx512 without the processor's support: ValueError
  // Only the pairs whose later atom lies in this share (blocks of atoms chosen
  // for about equal work per share). ValueError unless valid.
  AtomShare share;
};

// Distance bin of a squared length: round-half-even(sqrt(d2) / dr).
double distance_bin(double d2, double dr);

// nr x ntypes(ntypes+1)/2 table, computed in parallel (TBB). Throws ValueError
// for non-finite positions or a type outside 0 ... ntypes-1. `progress` gets the
// fraction of atoms done and is asked whether to stop after every few atoms
// (util::Cancelled).
CountTable pair_histogram(const HistogramInput& input, util::Progress& progress = util::no_progress());

}  // namespace vitrel::computation
