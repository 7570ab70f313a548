#pragma once
// Connectivity of an oxide-like network read from the bond list: which anions
// bridge network formers, the Q^n speciation of the formers (n = bridging anions
// bonded to a former), how coordination polyhedra (a former and its bonded
// anions) are linked (sharing one, two or three anions: corner, edge, face) and
// ring sizes counted in formers only.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

struct NetworkSettings {
  // Elements missing from the structure are left out when the lists are the
  // defaults; given explicitly, each must be present.
  std::vector<std::string> formers = default_formers();
  std::vector<std::string> anions = default_anions();
  bool formers_given = false;
  bool anions_given = false;

  static std::vector<std::string> default_formers() { return {"Si", "B", "P", "Ge", "Al"}; }
  static std::vector<std::string> default_anions() { return {"O"}; }
};

// Polyhedra of two former elements (a <= b, indices into `formers`) that share
// anions: corner = one shared anion, edge = two, face = three or more.
struct PolyhedralLinkage {
  int former_a = 0, former_b = 0;
  std::int64_t corner = 0, edge = 0, face = 0;
};

// Plain arrays: per atom (-1 where the entry does not apply) and per element,
// ready to be stored as they are.
struct NetworkConnectivity {
  std::vector<std::string> formers;  // former elements present, in the order asked for
  std::vector<std::string> anions;

  // Per atom.
  std::vector<int> former_kind;          // index into `formers`, -1 for other atoms
  std::vector<int> anion_kind;           // index into `anions`, -1 for other atoms
  std::vector<int> corners;              // formers: anions bonded to it (its polyhedron's corners)
  std::vector<int> q;                    // formers: n of Q^n; -1 for other atoms
  std::vector<int> anion_former_count;   // anions: distinct formers bonded to it; -1 for other atoms

  // q_counts[f][n]: formers of element f with n bridging anions, n = 0 ... the
  // largest corner count of that element (at least 0).
  std::vector<std::vector<std::int64_t>> q_counts;
  // Per former element: distinct anions bonded to atoms of that element, and
  // how many of them are bridging.
  std::vector<std::int64_t> anions_around, bridging_around;

  // All anions: bonded to no former (free), to one (non-bridging), to two or
  // more (bridging; anions shared by three formers are counted here too).
  std::int64_t anions_total = 0, free_anions = 0, non_bridging = 0, bridging = 0;

  // Every pair of former elements that shares at least one anion, a <= b.
  std::vector<PolyhedralLinkage> linkage;

  double q_fraction(int former, int n) const;
  // Of the anions around former element f (around = bonded to at least one atom of f).
  double bridging_fraction(int former) const;
  double non_bridging_fraction(int former) const;
  // Corner, edge, face counts of every pair involving former element f (a pair
  // of two f polyhedra counted once).
  PolyhedralLinkage linkage_of(int former) const;
  PolyhedralLinkage linkage_total() const;
};

// Needs the structure's bonds: ValueError when there are none (cell too small
// for the bond lengths), when an element is both former and anion, when no
// former or anion element is in the structure; KeyError for an explicitly
// given element the structure does not have.
NetworkConnectivity network_connectivity(const core::Atoms& atoms, const NetworkSettings& settings = {});

// The `network` record: q_counts padded with zeros to the largest n of any
// former element.
core::NetworkGroup network_group(const NetworkConnectivity& network);

// Ring sizes counted in formers only: the number of former atoms in each ring
// (a ring of 2n atoms in silica holds n formers). `rings` are atom-index sequences.
std::vector<int> former_ring_sizes(const NetworkConnectivity& network, std::span<const std::vector<int>> rings);

}  // namespace vitrel::computation
