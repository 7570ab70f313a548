#pragma once
// Symmetry standardisation of an extended xyz structure with spglib
// (tolerance 1e-5, default angle tolerance, no preferred Hall setting).
//
// spglib's search grows with the square of the atom count and takes minutes for
// an amorphous model of 10^5 atoms. Such models have no symmetry at all, which
// a linear test can prove: when no two atoms of one element have the same
// sorted neighbour distances, every symmetry operation fixes every atom, and
// when some atom's short neighbour vectors span space that leaves only the
// identity (see the .cpp). Then the space group is P1, whose standardisation
// depends on the lattice alone and transforms each atom by itself; spglib
// computes it on slices of the atoms, each pinned to P1 by four marker atoms,
// and gives bit for bit what the full search gives. Everything else (crystals,
// small cells, overlapping atoms) goes through the full search.
#include <vector>

#include "core/cell.hpp"

namespace vitrel::core::io {

struct ExtendedXYZ;

// What the readers take from spglib's dataset.
struct StandardisedStructure {
  int space_group = 0;
  Mat3 lattice = Mat3::Zero();  // standardised vectors as columns
  std::vector<int> types;       // atomic numbers
  std::vector<Vec3> fractional;
};

enum class SymmetrySearch { automatic, full };

// Throws FileError "Cannot read file info." when spglib finds no dataset.
StandardisedStructure standardise(const ExtendedXYZ& xyz, SymmetrySearch search = SymmetrySearch::automatic);

// True when the structure provably has no symmetry operation but the identity
// within a distance tolerance far above spglib's (lattice vectors as columns,
// fractional positions, one type per atom). False means "not proven", never
// "has symmetry".
bool provably_without_symmetry(const Mat3& lattice, const std::vector<Vec3>& fractional,
                               const std::vector<int>& types);

}  // namespace vitrel::core::io
