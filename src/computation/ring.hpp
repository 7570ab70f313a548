#pragma once
// One ring of the bond network: its atoms in ring order, whether it closes in
// real space and whether it crosses the cell boundary (from the periodic image
// shifts of its bonds), and two shape measures from the singular values of its
// centred atom positions: roundness s2/s1 and roughness s3/sqrt(s1 s2).
#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::computation {

class Ring {
 public:
  // The ring refers to `atoms`, which must outlive it.
  Ring(const core::Atoms& atoms, std::vector<int> indexes);

  const core::Atoms* atoms;
  std::vector<int> indexes;
  // The image shift of every bond k -> k+1 (the last one closing the ring),
  // set for rings of a cell narrower than its bonds, where a pair may be
  // bonded through several images and an atom may occur more than once.
  // Absent: each bond is the first entry of the pair in the bond lists.
  std::optional<std::vector<core::Shift>> image_shifts;
  // Singular values, largest first; absent until calc_svd.
  std::optional<std::array<double, 3>> ellipsoid_lengths;

  // IndexError outside 0 ... number()-1.
  int operator[](std::size_t i) const;
  int number() const { return static_cast<int>(indexes.size()); }

  // Walk the ring's bonds with the structure's current bond lists. ValueError
  // when two consecutive atoms are not bonded (any more).
  bool close() const;
  bool over_boundary() const;

  // The shape measures need a cell with lattice vectors (ValueError otherwise).
  void calc_svd();
  double roundness();
  double roughness();

  // "[0, 5, 12]"
  std::string to_string() const;

 private:
  // The image shift of every bond i -> i+1 (the last one closing the ring).
  std::vector<core::Shift> bond_shifts() const;

  std::optional<double> roundness_;
  std::optional<double> roughness_;
};

// The image shift of every bond of a ring given by its atoms only (as stored),
// for a structure whose bonds span several images, where a pair may be bonded
// through several images: the choice of bond entries that closes the ring in
// real space with the shortest total length. Absent without bonds, when two
// consecutive atoms are not bonded or when no choice closes the ring.
std::optional<std::vector<core::Shift>> closing_shifts(const core::Atoms& atoms, const std::vector<int>& indexes);

}  // namespace vitrel::computation
