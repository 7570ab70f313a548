#pragma once
// The ring enumeration driver for one structure: builds the bond graph from the
// structure's bond lists (optionally only bonds between given element pairs),
// runs one of the four ring definitions serially or on the TBB pool, and keeps
// the rings found as `Ring` records.
#include <array>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "computation/bond_graph.hpp"
#include "computation/ring.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

enum class RingType : int { GUTTMAN = 0, KING = 1, PRIMITIVE = 2, PRIMITIVE_KING = 3 };

// "GUTTMAN", "KING", "PRIMITIVE", "PRIMITIVE_KING".
std::string to_string(RingType type);

// Receives the progress lines of the serial enumerations: (text, logging level).
using Messenger = std::function<void(const std::string& text, int level)>;

struct RingOptions {
  // Only bonds between atoms with one of these symbol pairs (either order) count.
  std::optional<std::vector<std::pair<std::string, std::string>>> pair_atom_symbols{};
  // Largest primitive ring: 2 L_max (+1 for odd rings), L_max = cutoff_size / 2
  // rounded half to even. Must be at least 1.
  int cutoff_size = 24;
  // 0: serial in the calling thread. Otherwise parallel on that many workers;
  // negative or above the number of processors: processors - 2 (at least 1).
  int num_parallel = 0;
  // Start atoms (for Guttman rings: bonds touching them); absent: all atoms.
  std::optional<std::vector<int>> atoms_extracted{};
  // Serial enumerations log "{}% complete." through it.
  Messenger messenger{};
  // Receives the progress and is asked whether to stop (util::Cancelled: the
  // driver's rings stay as they were). Absent: a console bar when there is no
  // messenger either.
  util::Progress* progress = nullptr;
  // Enumerate even a bond graph with more than max_ring_bonds_per_atom bonds on
  // an atom (refused otherwise: such a search runs for hours).
  bool force = false;
};

// No atom of a real network has more bonds (the highest coordination numbers
// of solids are about 16); far more means bond lengths that are too long or
// overlapping atoms, and ring counts that grow like bonds^(ring size / 2).
inline constexpr int max_ring_bonds_per_atom = 16;

// Largest accepted RingOptions::cutoff_size (L_max = 255, rings of 511 atoms).
inline constexpr int max_ring_cutoff_size = 510;

// A cell narrower than its bonds (bonds through several images): the ring
// search runs on the bond network repeated `repeat` times per axis, large
// enough that no ring up to the size cutoff can close around it. Vertex
// (cell * atoms + atom), cell = (c0 * repeat[1] + c1) * repeat[2] + c2.
struct LiftedNetwork {
  int atoms = 0;
  std::array<int, 3> repeat{1, 1, 1};
  std::vector<Edge> edges;
  int cells() const { return repeat[0] * repeat[1] * repeat[2]; }
};

class RINGs {
 public:
  // The driver refers to `atoms`, which must outlive it and its rings.
  explicit RINGs(const core::Atoms& atoms);

  const core::Atoms* atoms;
  int num_atoms = 0;
  std::vector<std::string> atom_symbols;
  std::vector<Edge> chemical_bond_index_atoms;
  // Set by calculate when the bonds span several images; the search then runs
  // on it and each ring is reported once per lattice translation, as its atoms
  // in ring order with the image shift of every bond (Ring::image_shifts).
  std::optional<LiftedNetwork> lifted;
  std::optional<RingType> ring_type;
  std::vector<Ring> rings;

  // Builds the edge list from the current bonds, then enumerate_ring.
  const std::vector<Ring>& calculate(RingType ring_type, const RingOptions& options = {});
  // Runs the enumeration on the current edge list. A refused combination
  // (PRIMITIVE_KING in parallel, an unknown type) prints two lines (through
  // util::messages::print_text) and changes nothing.
  void enumerate_ring(RingType ring_type, const RingOptions& options = {});
};

// The lifted network of a structure whose bonds span several images, with the
// bonds `wanted(i, j)` accepts; ValueError when it would be too large.
LiftedNetwork lift_network(const core::Atoms& atoms, const std::function<bool(int, int)>& wanted, int cutoff_size);

// Worker count for a num_parallel value other than 0.
int parallel_workers(int num_parallel);

}  // namespace vitrel::computation
