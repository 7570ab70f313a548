#pragma once
// Entry points of the local-structure analyses for the window and the command
// line: each computes on the session's structure, keeps the result in the
// session (replacing the previous one only on success) and returns it; saving
// into the results file is the session's save_* (Session::save_coordination_number,
// save_bond_angle, save_tetrahedra, save_bond_lengths).
#include <string>
#include <vector>

#include "computation/bond_suggestion.hpp"
#include "computation/polyhedra.hpp"
#include "core/analysis_groups.hpp"
#include "util/progress.hpp"

namespace vitrel::pipeline {

class Session;

// ValueError without atoms, or when the structure has no bonds.
// A stop requested on `progress` throws util::Cancelled, the session unchanged.
const core::CoordinationNumberGroup& calculate_coordination_number(Session& session,
                                                                   util::Progress& progress = util::no_progress());

// Rows without sine division unless `norm_sin` (the library analysis divides).
// ValueError without atoms or for nth < 1.
const core::BondAngleGroup& calculate_bond_angle(Session& session, int nth, bool norm_sin = false,
                                                 util::Progress& progress = util::no_progress());

// After the bond lengths changed: the analyses of the bond network computed
// before (coordination numbers; bond angles, with their bin count; the
// network connectivity, with its formers and anions) are computed again from
// the session's bonds, so nothing shows the earlier bonds. Their group names
// ("coordination_number", "bond_angle", "network") are returned
// for saving. One that cannot be computed now (no bonds) is dropped from the
// session. A stop on `progress` throws util::Cancelled, the session unchanged.
std::vector<std::string> refresh_bond_analyses(Session& session, util::Progress& progress = util::no_progress());

// The tetrahedral order of each (centre, corner, largest distance), in order.
const core::TetrahedraGroup& calculate_tetrahedra(Session& session,
                                                  const std::vector<computation::CenterCorner>& pairs,
                                                  util::Progress& progress = util::no_progress());

// Suggestions per element pair; the structure is not changed.
std::vector<computation::BondSuggestion> suggest_bond_lengths(
    const Session& session, const computation::BondSuggestionParameters& parameters = {},
    util::Progress& progress = util::no_progress());

}  // namespace vitrel::pipeline
