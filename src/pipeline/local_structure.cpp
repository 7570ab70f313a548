/*
 * Runs the local-structure calculations on the session's atoms and keeps the results in the
 * session, except for bond suggestions, which go back to the caller by value. Every entry point
 * gets its structure through one check that throws when none is loaded. The calculate functions
 * overwrite one stored result each, while the refresh recomputes those already present in two
 * phases, calculation first and replacement after.
 */
#include "pipeline/local_structure.hpp"

#include <optional>

#include "computation/bond_angles.hpp"
#include "computation/coordination.hpp"
#include "computation/network_connectivity.hpp"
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
  // The argument is evaluated before emplace discards the old value, so an exception from the
  // calculation leaves the earlier result in place. The returned reference points into the session
  // and holds only until this result is next replaced or cleared.
  return session.coord_num.emplace(computation::coordination_numbers(structure_of(session), progress));
}

const core::BondAngleGroup& calculate_bond_angle(Session& session, int nth, bool norm_sin, util::Progress& progress) {
  return session.bond_angle.emplace(computation::bond_angle_group(structure_of(session), nth, norm_sin, progress));
}

std::vector<std::string> refresh_bond_analyses(Session& session, util::Progress& progress) {
  const core::Atoms& atoms = structure_of(session);
  // Both computed before either is replaced: a stop leaves the session as it was.
  std::optional<core::CoordinationNumberGroup> coord_num;
  std::optional<core::BondAngleGroup> bond_angle;
  // Without bonds nothing below is computed, and the empty optionals then clear the stored
  // results.
  const bool bonded = atoms.bonds().has_value();
  if (session.coord_num && bonded) coord_num = computation::coordination_numbers(atoms, progress);
  if (session.bond_angle && bonded)
    bond_angle = computation::bond_angle_group(atoms, static_cast<int>(session.bond_angle->nth), false, progress);
  // Must stay a reference: the assignment further down writes through it into the session.
  auto& stored_network = session.analyses.get<core::StoredNetwork>();
  std::optional<core::NetworkGroup> network;
  if (stored_network && bonded) {
    // The formers and anions chosen before, present in the structure as before.
    computation::NetworkSettings settings;
    settings.formers = stored_network->formers;
    settings.anions = stored_network->anions;
    settings.formers_given = settings.anions_given = true;
    network = computation::network_group(computation::network_connectivity(atoms, settings));
    // The network calculation is not given `progress`, so a stop requested meanwhile is caught
    // here, the last point before the session changes.
    progress.check_stop();
  }
  std::vector<std::string> refreshed;
  // Tests the old result, then the new one: with coordination numbers and a network stored but no
  // bond angles, two names are returned, or none if the bonds are gone.
  if (session.coord_num) {
    session.coord_num = std::move(coord_num);
    if (session.coord_num) refreshed.push_back("coordination_number");
  }
  if (session.bond_angle) {
    session.bond_angle = std::move(bond_angle);
    if (session.bond_angle) refreshed.push_back("bond_angle");
  }
  if (stored_network) {
    stored_network = std::move(network);
    if (stored_network) refreshed.push_back(core::StoredNetwork::name);
  }
  return refreshed;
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
