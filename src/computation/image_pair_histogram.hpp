#pragma once
// The pair-distance histogram over every periodic image, for ranges beyond half
// the smallest cell width, where the minimum image no longer holds each pair
// once. Bins and columns as in pair_histogram; each unordered pair of atoms is
// counted once per image within range, an atom with its own images once per
// pair of opposite shifts, so a cell counts what any supercell counts per cell.
#include "computation/pair_histogram.hpp"

namespace vitrel::computation {

// Periodic, non-truncated input only (ValueError otherwise). Parallel over
// atoms (TBB); `progress` gets the fraction of atoms done and may stop the work
// (util::Cancelled).
CountTable image_pair_histogram(const HistogramInput& input, util::Progress& progress = util::no_progress());

}  // namespace vitrel::computation
