/*
 * Finds the atoms bonded to a given atom by comparing distances with a symmetric table of lengths,
 * one per pair of element kinds. The constructor resolves atoms to kinds, fills the table and
 * keeps the largest length as the search radius. After that, `find` only reads this state and
 * writes to the caller's output and buffers. It queries the grid when the structure has one and
 * otherwise measures the distance to every other atom.
 */
#include "computation/neighbours.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::computation {

std::vector<int> kind_indices(const core::Atoms& atoms) {
  std::vector<int> kinds(static_cast<std::size_t>(atoms.number), -1);
  for (int i = 0; i < atoms.number; ++i) {
    const auto it = std::find(atoms.symbols.begin(), atoms.symbols.end(), atoms.elements[i]);
    if (it == atoms.symbols.end())
      throw core::KeyError(fmt::format("Element '{}' of atom {} is not a kind of the structure", atoms.elements[i], i + 1));
    kinds[i] = static_cast<int>(it - atoms.symbols.begin());
  }
  return kinds;
}

BondedNeighbourSearch::BondedNeighbourSearch(const core::Atoms& atoms, const core::BondLengths* bond_lengths)
    : atoms_(atoms), kinds_(kind_indices(atoms)) {
  if (bond_lengths == nullptr) {
    if (!atoms.bond_lengths) throw core::KeyError("The structure has no bond lengths");
    bond_lengths = &*atoms.bond_lengths;
  }
  nkinds_ = static_cast<int>(atoms.symbols.size());
  table_.assign(static_cast<std::size_t>(nkinds_ * nkinds_), 0.0);
  rmax_ = 0;
  // The first length seeds the maximum, so rmax_ ends up negative when every pair has a negative
  // length, and `find` then returns at once.
  bool any = false;
  for (int a = 0; a < nkinds_; ++a)
    for (int b = a; b < nkinds_; ++b) {
      const double length = bond_lengths->at_either(atoms.symbols[a], atoms.symbols[b]);
      table_[a * nkinds_ + b] = table_[b * nkinds_ + a] = length;
      rmax_ = any ? std::max(rmax_, length) : length;
      any = true;
    }
  grid_ = atoms.grid();
}

void BondedNeighbourSearch::find(int center, BondedNeighbours& out, Buffers& buffers) const {
  out.clear();
  if (rmax_ < 0) return;  // no pair bonds at all
  const int kc = kinds_[center];
  if (grid_ != nullptr) {
    core::NeighbourList& list = buffers.grid;
    grid_->neighbours(center, rmax_, 0, atoms_.number - 1, list);
    for (std::size_t n = 0; n < list.size(); ++n) {
      const int j = list.inei[n];
      // The grid was searched out to the largest length of any pair, so each hit is tested again
      // with its own: at 1.8, a pair of length 1.6 is dropped even if rmax_ is 2.0.
      if (list.d[n] <= length(kc, kinds_[j])) {
        out.indices.push_back(j);
        out.distances.push_back(list.d[n]);
        out.coords.push_back(list.coords[n]);
      }
    }
    return;
  }
  // No grid: plain distances to every atom, no periodic images.
  auto& plain = buffers.plain;
  plain.clear();
  const core::Vec3 pc = atoms_.positions.row(center).transpose();
  for (int j = 0; j < atoms_.number; ++j) {
    if (j == center) continue;
    const double length_cj = length(kc, kinds_[j]);
    // Must precede the squared comparison, where a length of -1 would turn into a reach of 1.
    if (length_cj < 0) continue;
    const double d2 = (atoms_.positions.row(j).transpose() - pc).squaredNorm();
    if (d2 <= length_cj * length_cj) plain.emplace_back(d2, j);
  }
  std::sort(plain.begin(), plain.end());
  // Only indices and distances are filled on this path; coords stays empty.
  for (const auto& [d2, j] : plain) {
    out.indices.push_back(j);
    out.distances.push_back(std::sqrt(d2));
  }
}

BondedNeighbours neighbor(const core::Atoms& atoms, int center, const core::BondLengths& bond_lengths) {
  if (center < 0 || center >= atoms.number)
    throw core::IndexError(fmt::format("Atom {} not found", center + 1));
  BondedNeighbourSearch search(atoms, &bond_lengths);
  BondedNeighbours out;
  BondedNeighbourSearch::Buffers buffers;
  search.find(center, out, buffers);
  return out;
}

}  // namespace vitrel::computation
