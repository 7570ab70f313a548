#pragma once
// Bond detection: per-element-pair maximum lengths under the minimum-image
// convention (periodic cells, through the neighbour grid), covalent radii
// (structures without a periodic lattice), a per-pair table for drawing, or one
// constant distance; bond angles and dihedral angles along bond chains and
// their text exports.
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::core {

// A bond length larger than the cell allows; caught inside get_bonds_with_radii.
class MaximumRadiusException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A symmetric bond list with the length and the periodic image shift of every
// entry (the image of j = position of j minus shift lattice vectors; the
// reverse entry carries the negated shift).
struct BondSet {
  BondList bonds;
  std::vector<std::vector<double>> lengths;
  std::vector<std::vector<Shift>> shifts;
};

// When the largest bond length exceeds the grid's rmax, every periodic image
// within each pair's length is searched: the lists may then hold one pair
// several times (different shifts) and an atom bonded to its own image.
// Absent only when such a cell is a truncated octahedron (two messages are
// printed). Hexagonal cells are searched without periodic images (logged
// warning). The pair index of kinds is core::pair_index.
std::optional<BondSet> get_bonds_with_radii(const Atoms& atoms, double factor = 1.0);

// True when the structure's bonds come from the search over all images (the
// longest bond length exceeds half the smallest cell width of a parallelepiped).
bool bonds_span_images(const Atoms& atoms);

// One-sided list (bond kept by its lower index) for drawing: cutoff per kind pair
// index from `maximum` (0 when missing), plain Cartesian distances. Uses
// `atoms.indices`, or the kinds of `atoms.elements` when that is absent.
BondList get_bonds_with_element_pair(const Atoms& atoms, const std::map<int, double>& minimum,
                                     const std::map<int, double>& maximum, double factor = 1.0);

// One-sided list: every pair with plain distance <= delta.
BondList get_bonds_with_constant_delta(const Atoms& atoms, double delta);

// Symmetric list from a one-sided one: i is appended to j's list for every j > i.
BondList get_bonds_symetric_indicies(const BondList& bonds);

// A map that remembers insertion order (as the exports list keys in it).
template <class Key, class Hash>
class InsertionOrderedMap {
 public:
  std::vector<std::pair<Key, double>> items;

  // Overwriting keeps the key at its first position.
  void set(const Key& key, double value) {
    auto [it, inserted] = index_.try_emplace(key, items.size());
    if (inserted) items.emplace_back(key, value);
    else items[it->second].second = value;
  }
  bool contains(const Key& key) const { return index_.count(key) != 0; }
  const double* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &items[it->second].second;
  }
  std::size_t size() const { return items.size(); }

 private:
  std::unordered_map<Key, std::size_t, Hash> index_;
};

using Quad = std::array<int, 4>;
struct QuadHash {
  std::size_t operator()(const Quad& q) const noexcept {
    std::size_t h = 1469598103934665603ull;
    for (int v : q) h = (h ^ static_cast<std::size_t>(static_cast<unsigned>(v))) * 1099511628211ull;
    return h;
  }
};
// Angle a-c-b keyed by the bonds ((a, c), (c, b)), held as {a, c, c, b}.
using BondAngleMap = InsertionOrderedMap<Quad, QuadHash>;
// Signed dihedral angle keyed by a chain of four atoms.
using DihedralMap = InsertionOrderedMap<Quad, QuadHash>;

// Partner lists of every atom plus the order in which atoms first appear.
struct PartnerMap {
  std::vector<std::vector<int>> partners;
  std::vector<int> order;
};
PartnerMap make_partner_map(int number, const BondList& bonds);

// Chains of length + 1 distinct atoms from `start`, depth first along the partner lists.
std::vector<std::vector<int>> find_bond_chains(const Atoms& atoms, int start, const PartnerMap& partners,
                                               int length = 3);

// (bond angles, dihedral angles), radians; positions as stored, no periodic images.
std::pair<BondAngleMap, DihedralMap> calculate_bond_angles(const Atoms& atoms, const BondList& bonds);

Vec3 normalized(const Vec3& v);
// 0 above 1, pi below -1, else arccos c.
double clamping_acos(double c);

// Text exports with a constant delta of 2.8 Angstrom, 0-based indices.
void export_bonds(const std::string& file_name, const Atoms& atoms);
void export_bond_angles(const std::string& file_name, const Atoms& atoms);
void export_bond_dihedral_angles(const std::string& file_name, const Atoms& atoms);

// The three formats for a given bond list with indices offset by `base`
// (0 for the exports above, 1 for Atoms::totxt).
std::string format_bonds(const BondList& bonds, int base);
std::string format_bond_angles(const BondAngleMap& angles, int base);
std::string format_bond_dihedral_angles(const DihedralMap& dihedrals, int base);

}  // namespace vitrel::core
