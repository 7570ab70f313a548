#include "pipeline/local_structure.hpp"

#include "computation/bond_angles.hpp"
#include "computation/coordination.hpp"
#include "core/atoms.hpp"
#include "core/errors.hpp"
#include "pipeline/session.hpp"

namespace vitrel::pipeline {

namespace {

const core::Atoms& structure_of(const Session& session) {
  if (!session.atoms) throw core::ValueError("No structure is loaded.");
  return *session.atoms;
}

}  // namespace

const core::CoordinationNumberGroup& calculate_coordination_number(Session& session, util::Progress& progress) {
  return session.coord_num.emplace(computation::coordination_numbers(structure_of(session), progress));
}

const core::BondAngleGroup& calculate_bond_angle(Session& session, int nth, bool norm_sin, util::Progress& progress) {
  return session.bond_angle.emplace(computation::bond_angle_group(structure_of(session), nth, norm_sin, progress));
}

const core::TetrahedraGroup& calculate_tetrahedra(Session& session,
                                                  const std::vector<computation::CenterCorner>& pairs,
                                                  util::Progress& progress) {
  return session.tetrahedra.emplace(computation::tetrahedral_order(structure_of(session), pairs, progress));
}

std::vector<computation::BondSuggestion> suggest_bond_lengths(const Session& session,
                                                              const computation::BondSuggestionParameters& parameters,
                                                              util::Progress& progress) {
  return computation::suggest_bond_lengths(structure_of(session), parameters, progress);
}

}  // namespace vitrel::pipeline
