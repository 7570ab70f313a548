/*
 * Runs three calculations on an `Atoms` object held by pointer and moves each outcome into
 * optional fields. The fields double as the record of whether a run took place: `group()` throws
 * while one it needs is empty, and otherwise copies them into a result record. Progress goes out
 * as printed text.
 */
#include "computation/local_analyses.hpp"

#include <fmt/format.h>

#include "computation/bond_angles.hpp"
#include "computation/coordination.hpp"
#include "core/errors.hpp"
#include "util/messages.hpp"

namespace vitrel::computation {

void CoordinationNumberAnalysis::run() {
  core::CoordinationNumberGroup result = coordination_numbers(*atoms);
  elems = std::move(result.elements);
  coord_num = std::move(result.coord_num);
  list_counts = std::move(result.list_counts);
}

core::CoordinationNumberGroup CoordinationNumberAnalysis::group() const {
  if (!elems || !coord_num || !list_counts) throw core::ValueError("The coordination analysis has not run.");
  return {*elems, *coord_num, *list_counts};
}

void BondAngleAnalysis::run() {
  core::BondAngleGroup result = bond_angle_group(*atoms, nth, true);
  cth = std::move(result.cth);
  ncth = std::move(result.ncth);
  trios = std::move(result.trios);
  util::messages::print_text("Calculating bond angle histogram has completed.\n");
  // An empty list still counts as a finished run: the fields are set, so `group()` returns a
  // record without triplets.
  if (trios->empty()) {
    util::messages::print_text("There is no triplet! Check the bond setting.");
    return;
  }
  util::messages::print_text("Extracted atom triplets: " + triplet_names_text(*trios));
}

core::BondAngleGroup BondAngleAnalysis::group() const {
  if (!trios || !cth || !ncth) throw core::ValueError("The bond-angle analysis has not run.");
  return {nth, *cth, *ncth, *trios};
}

TetrahedralOrderAnalysis::TetrahedralOrderAnalysis(const core::Atoms& atoms, int bins,
                                                   std::optional<std::vector<CenterCorner>> list_cc_dist)
    : atoms(&atoms), bins(bins), list_cc_dist(std::move(list_cc_dist)) {
  // `this->` reaches the member; the bare name is the parameter, which has already been moved
  // from.
  if (!this->list_cc_dist) util::messages::print_text("Example of parameters of Si-O4 tetrahedron: [['Si','O', 2.0]]");
}

void TetrahedralOrderAnalysis::run() {
  if (!list_cc_dist) {
    util::messages::print_text("ERROR: Set parameter list_cc_dist!");
    return;
  }
  core::TetrahedraGroup result = tetrahedral_order(*atoms, *list_cc_dist);
  // The counts must be printed before the moves below empty `result`.
  for (std::size_t t = 0; t < result.list_cc_dist.size(); ++t)
    util::messages::print_text(tetrahedra_count_message(result.list_cc_dist[t], result.list_q[t].size()));
  list_cc_dist = std::move(result.list_cc_dist);
  list_q = std::move(result.list_q);
  list_idx_center = std::move(result.list_idx_center);
}

core::TetrahedraGroup TetrahedralOrderAnalysis::group() const {
  // The pair list can be present from construction, so the other two fields are what show that a
  // run has finished.
  if (!list_q || !list_idx_center || !list_cc_dist) throw core::ValueError("The tetrahedral-order analysis has not run.");
  return {*list_idx_center, *list_q, *list_cc_dist};
}

}  // namespace vitrel::computation
