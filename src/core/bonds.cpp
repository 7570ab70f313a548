/*
 * Finds the bonds between the atoms of one frame, periodic through the neighbour grid or plain
 * through a cell list, and derives angles, dihedrals and text exports from them. Both searches run
 * through collect_upper, which stores a bond once, at its lower-indexed atom. From there symmetric
 * mirrors the bonds into full lists with lengths and shifts, while one_sided keeps only the
 * partner indices. The angle code takes such a one-sided list, turns it into a partner map holding
 * both directions, and walks that map for chains of atoms. The record is only read here, so it
 * must not change while a search runs.
 */
#include "core/bonds.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <numbers>

#include <fmt/format.h>
#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/neighbour_grid.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

namespace {

// One bond found from its lower-indexed atom.
struct Entry {
  // Partner index: above the owning atom's, or equal to it when an atom bonds to its own periodic
  // image.
  int j;
  double length;
  // Periodic image shift of the bond as seen from the owning atom; zero in the plain searches,
  // negated for the reverse entry.
  Shift shift;
};

// Bonds from each atom to higher indices, gathered in parallel chunks of atoms
// and kept in atom order, so the assembled lists equal a serial run.
struct UpperBonds {
  // An Entry does not name its owning atom, so these counts are the only way to cut a chunk back
  // into atoms. They must match the entries exactly, or every later atom of the chunk reads the
  // wrong ones.
  std::vector<int> count;                  // per atom
  std::vector<std::vector<Entry>> chunks;  // entries of atoms [c * chunk, (c + 1) * chunk)
  static constexpr int chunk = 512;
};

// `search(i, state, out)` appends atom i's entries to `out` in their final order.
template <class State, class Search>
UpperBonds collect_upper(int n, Search&& search) {
  // Each chunk is filled by one task, and each count element belongs to one atom, so the threads
  // share no written element and need no lock. With n = 1000 there are (1000 + 511) / 512 = 2
  // chunks, and the second ends at atom 999.
  UpperBonds result;
  result.count.assign(n, 0);
  const int nchunks = (n + UpperBonds::chunk - 1) / UpperBonds::chunk;
  result.chunks.resize(nchunks);
  // Scratch buffers are kept per thread and reused from atom to atom to save allocations. A search
  // therefore meets the previous atom's contents in its state and has to reset them, as
  // plain_pairs does.
  tbb::enumerable_thread_specific<State> states;
  tbb::parallel_for(tbb::blocked_range<int>(0, nchunks, 1), [&](const tbb::blocked_range<int>& range) {
    State& state = states.local();
    for (int c = range.begin(); c != range.end(); ++c) {
      auto& out = result.chunks[c];
      const int end = std::min(n, (c + 1) * UpperBonds::chunk);
      for (int i = c * UpperBonds::chunk; i < end; ++i) {
        const std::size_t before = out.size();
        search(i, state, out);
        result.count[i] = static_cast<int>(out.size() - before);
      }
    }
  });
  return result;
}

// Unpacks the chunks into partner lists and drops lengths and shifts. The atom index i runs on
// across chunks, while pos starts again at 0 in each chunk.
BondList one_sided(const UpperBonds& upper) {
  const int n = static_cast<int>(upper.count.size());
  BondList bonds(n);
  int i = 0;
  for (std::size_t c = 0; c < upper.chunks.size(); ++c) {
    const auto& chunk = upper.chunks[c];
    const int end = std::min(n, static_cast<int>((c + 1) * UpperBonds::chunk));
    std::size_t pos = 0;
    for (; i < end; ++i) {
      bonds[i].reserve(upper.count[i]);
      for (int k = 0; k < upper.count[i]; ++k) bonds[i].push_back(chunk[pos++].j);
    }
  }
  return bonds;
}

// Each atom's list: its bonds to higher indices in search order, then its bonds
// to lower indices in ascending order of those indices (negated shifts).
BondSet symmetric(const UpperBonds& upper) {
  const int n = static_cast<int>(upper.count.size());
  // The degree starts as the number of higher partners and gains one for each bond that arrives
  // from a lower atom. A bond of an atom to its own image counts twice, once for each direction.
  std::vector<int> degree(upper.count);
  for (const auto& chunk : upper.chunks)
    for (const Entry& e : chunk) ++degree[e.j];
  BondSet result;
  BondList& bonds = result.bonds;
  auto& lengths = result.lengths;
  auto& shifts = result.shifts;
  bonds.resize(n);
  lengths.assign(n, {});
  shifts.assign(n, {});
  // Each chunk's atoms get their lists (allocated once, at full size) in parallel.
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, upper.chunks.size(), 1),
                    [&](const tbb::blocked_range<std::size_t>& range) {
                      for (std::size_t c = range.begin(); c != range.end(); ++c) {
                        const auto& chunk = upper.chunks[c];
                        const int begin = static_cast<int>(c * UpperBonds::chunk);
                        const int end = std::min(n, static_cast<int>((c + 1) * UpperBonds::chunk));
                        std::size_t pos = 0;
                        for (int a = begin; a < end; ++a) {
                          bonds[a].reserve(degree[a]);
                          lengths[a].reserve(degree[a]);
                          shifts[a].reserve(degree[a]);
                          for (int k = 0; k < upper.count[a]; ++k, ++pos) {
                            bonds[a].push_back(chunk[pos].j);
                            lengths[a].push_back(chunk[pos].length);
                            shifts[a].push_back(chunk[pos].shift);
                          }
                        }
                      }
                    });
  // This pass stays serial because it appends to the lists of other atoms, which may lie in any
  // chunk. Taking i in ascending order is what puts the lower partners in ascending order: bonds
  // 0-2 and 1-2 give atom 2 the list 0, 1. The loop stops at upper.count[i], so entries already
  // mirrored into atom i's own list are not mirrored back.
  for (int i = 0; i < n; ++i)
    for (int k = 0; k < upper.count[i]; ++k) {
      const int j = bonds[i][k];
      const Shift& s = shifts[i][k];
      bonds[j].push_back(i);
      lengths[j].push_back(lengths[i][k]);
      shifts[j].push_back(Shift{-s[0], -s[1], -s[2]});
    }
  return result;
}

// Cell list over Cartesian positions for "all pairs within reach" searches that
// the plain all-pairs loops define: every pair closer than `reach` is offered
// as a candidate; the caller applies the exact test and restores ascending j.
class PointCells {
 public:
  PointCells(const Positions& p, double reach) : p_(p) {
    const int n = static_cast<int>(p.rows());
    // An infinite, NaN or negative reach, or a position that is not finite, cannot be turned into
    // cell numbers. Such input falls back to offering all pairs, and the caller's exact test still
    // decides.
    brute_ = !(std::isfinite(reach) && reach >= 0.0) || n == 0 || !p.allFinite();
    if (brute_) return;
    const Vec3 lo = p.colwise().minCoeff().transpose(), hi = p.colwise().maxCoeff().transpose();
    // Limits the grid to about 8 cells per atom, so a widely spread structure with a short reach
    // does not allocate a huge table. For 1000 atoms the cap is about 20 cells along each axis.
    const int cap = std::max(1, static_cast<int>(std::cbrt(8.0 * n)));
    for (int k = 0; k < 3; ++k) {
      const double extent = hi[k] - lo[k];
      // A cell at least as wide as the reach (with a margin for rounding), so
      // partners are at most one cell apart; never more than `cap` cells.
      width_[k] = std::max({reach * (1.0 + 1e-9) + 1e-12, extent / cap, 1e-300});
      // Because the width is at least extent / cap, the quotient stays near cap at most and fits
      // an int. With reach 2.8, extent 28 and 1000 atoms, the width is a little over 2.8, the
      // quotient 9.99..., and the axis gets 10 cells.
      dims_[k] = std::min(cap, static_cast<int>(extent / width_[k]) + 1);
      lo_[k] = lo[k];
    }
    const std::size_t ncells = static_cast<std::size_t>(dims_[0]) * dims_[1] * dims_[2];
    std::vector<int> cell_of(n);
    // Counting sort by cell: counts go one slot late, so the running sum turns start_[k] into the
    // first slot of cell k and start_[k + 1] into its end. The copy in fill advances as atoms are
    // placed, leaving start_ intact for the lookups.
    start_.assign(ncells + 1, 0);
    for (int i = 0; i < n; ++i) {
      cell_of[i] = linear(index(i, 0), index(i, 1), index(i, 2));
      ++start_[cell_of[i] + 1];
    }
    for (std::size_t k = 0; k < ncells; ++k) start_[k + 1] += start_[k];
    std::vector<int> fill(start_.begin(), start_.end() - 1);
    atoms_.resize(n);
    for (int i = 0; i < n; ++i) atoms_[fill[cell_of[i]]++] = i;
  }

  // Calls f(j) for candidate partners j > i (unordered).
  template <class F>
  void for_higher(int i, F&& f) const {
    const int n = static_cast<int>(p_.rows());
    if (brute_) {
      for (int j = i + 1; j < n; ++j) f(j);
      return;
    }
    // Looks at the atom's own cell and its direct neighbours, at most 27, which is enough because
    // no cell is narrower than the reach. The ranges are clamped at the box edges and do not wrap
    // around, so no periodic image is offered.
    const int cx = index(i, 0), cy = index(i, 1), cz = index(i, 2);
    for (int x = std::max(0, cx - 1); x <= std::min(dims_[0] - 1, cx + 1); ++x)
      for (int y = std::max(0, cy - 1); y <= std::min(dims_[1] - 1, cy + 1); ++y)
        for (int z = std::max(0, cz - 1); z <= std::min(dims_[2] - 1, cz + 1); ++z) {
          const int k = linear(x, y, z);
          for (int q = start_[k]; q < start_[k + 1]; ++q)
            if (atoms_[q] > i) f(atoms_[q]);
        }
  }

 private:
  // The atom at the upper edge of the box can get a quotient equal to dims_[k]; the clamp puts it
  // in the last cell. It can only move an atom to a nearer cell, so partners stay within one cell
  // of each other.
  int index(int i, int k) const {
    return std::min(dims_[k] - 1, static_cast<int>((p_(i, k) - lo_[k]) / width_[k]));
  }
  int linear(int x, int y, int z) const { return (x * dims_[1] + y) * dims_[2] + z; }

  // Held by reference: the positions must outlive this object and stay unchanged, since for_higher
  // computes cell numbers from them again.
  const Positions& p_;
  bool brute_ = true;
  std::array<double, 3> lo_{}, width_{};
  std::array<int, 3> dims_{1, 1, 1};
  // The atoms of cell k are atoms_[start_[k]] up to, but not including, atoms_[start_[k + 1]].
  // Both vectors stay empty in the all-pairs fallback.
  std::vector<int> start_, atoms_;
};

// Bonds shorter than this join overlapping atoms: a doubled or broken model,
// whose bond lists grow with the square of the atom count.
constexpr double overlap_distance = 0.1;

// One WARNING log line per detection when bonded atoms overlap.
void warn_overlaps(const UpperBonds& upper) {
  // Chunks are read in atom order, so the pair reported as the first does not depend on thread
  // timing. The indices are raised by one for the message, so atoms 0 and 4 appear as 1 and 5.
  long long pairs = 0;
  int first_i = -1, first_j = -1;
  double first_length = 0;
  const int n = static_cast<int>(upper.count.size());
  int i = 0;
  for (std::size_t c = 0; c < upper.chunks.size(); ++c) {
    const auto& chunk = upper.chunks[c];
    const int end = std::min(n, static_cast<int>((c + 1) * UpperBonds::chunk));
    std::size_t pos = 0;
    for (; i < end; ++i)
      for (int k = 0; k < upper.count[i]; ++k, ++pos)
        if (chunk[pos].length < overlap_distance && pairs++ == 0) {
          first_i = i;
          first_j = chunk[pos].j;
          first_length = chunk[pos].length;
        }
  }
  if (pairs == 0) return;
  util::messages::log(fmt::format("{} pair{} of atoms {} closer than {} A (the first: atoms {} and {}, {:.4f} A "
                                  "apart). Overlapping atoms make bond detection slow and its bonds meaningless; "
                                  "check the structure file.",
                                  pairs, pairs == 1 ? "" : "s", pairs == 1 ? "is" : "are", overlap_distance,
                                  first_i + 1, first_j + 1, first_length),
                      util::messages::LEVEL_WARNING);
}

// Squared distance between the positions as stored, without periodic images; callers take the root
// only where they need it.
double distance2(const Positions& p, int i, int j) {
  const double dx = p(j, 0) - p(i, 0), dy = p(j, 1) - p(i, 1), dz = p(j, 2) - p(i, 2);
  return dx * dx + dy * dy + dz * dz;
}

// All-pairs search over higher indices: keep(i, j, d2) decides; lists come out
// with ascending j as the plain double loop gives them.
template <class Keep>
UpperBonds plain_pairs(const Positions& p, double reach, Keep&& keep) {
  // The reach must cover the largest distance that keep can accept, because pairs beyond it may
  // never be offered.
  const PointCells cells(p, reach);
  return collect_upper<std::vector<Entry>>(
      static_cast<int>(p.rows()), [&](int i, std::vector<Entry>& found, std::vector<Entry>& out) {
        found.clear();
        cells.for_higher(i, [&](int j) {
          const double d2 = distance2(p, i, j);
          if (keep(i, j, d2)) found.push_back(Entry{j, std::sqrt(d2), Shift{0, 0, 0}});
        });
        // Candidates arrive cell by cell, so the accepted ones are sorted here before they join
        // the chunk.
        std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return a.j < b.j; });
        out.insert(out.end(), found.begin(), found.end());
      });
}

// Kind (position in elements_kind) of every atom.
std::vector<int> kind_indices(const Atoms& atoms) {
  // The binary search relies on elements_kind being sorted by character codes. The equality test
  // after it catches symbols that are not in the list, for which lower_bound returns only the
  // place where they would go.
  std::vector<int> kinds(atoms.elements.size());
  for (std::size_t i = 0; i < kinds.size(); ++i) {
    auto it = std::lower_bound(atoms.elements_kind.begin(), atoms.elements_kind.end(), atoms.elements[i]);
    if (it == atoms.elements_kind.end() || *it != atoms.elements[i])
      throw KeyError(fmt::format("Element {} is not one of the record's kinds", atoms.elements[i]));
    kinds[i] = static_cast<int>(it - atoms.elements_kind.begin());
  }
  return kinds;
}

// Searches without periodic images, using the default length of each element pair times factor
// instead of the record's own bond lengths. The cutoffs form a full nkind x nkind table, so with
// kinds O and Si the pair (O, Si) is entry 0 * 2 + 1 = 1.
BondSet covalent_bonds(const Atoms& atoms, double factor) {
  const std::vector<int> kind = kind_indices(atoms);
  const std::size_t nkind = atoms.elements_kind.size();
  std::vector<double> cut(nkind * nkind);
  double reach = 0.0;
  for (std::size_t p = 0; p < nkind; ++p)
    for (std::size_t q = 0; q < nkind; ++q) {
      cut[p * nkind + q] = elements::default_bond_length(atoms.elements_kind[p], atoms.elements_kind[q]) * factor;
      // The test below squares the cutoff, which removes its sign, so the reach takes the absolute
      // value to match.
      reach = std::max(reach, std::abs(cut[p * nkind + q]));
    }
  const UpperBonds upper = plain_pairs(atoms.positions, reach, [&](int i, int j, double d2) {
    const double c = cut[static_cast<std::size_t>(kind[i]) * nkind + kind[j]];
    return d2 <= c * c;
  });
  warn_overlaps(upper);
  return symmetric(upper);
}

// Reports the refusal on standard output and in the log. The exception is caught right here, so
// the caller carries on and signals the refusal through its empty result.
void refuse_small_cell(double L, double rmax) {
  try {
    throw MaximumRadiusException("Maximum distance exceeds cell size");
  } catch (const MaximumRadiusException&) {
    util::messages::print_text("*** Error : Maximum distance exceeds cell size in function bonds.get_bonds_with_radii.");
    util::messages::print_text(fmt::format("Use a supercell structure to ensure that the minimum cell size exceeds {:.2f}.", rmax));
    // The application's user sees the log, not standard output.
    util::messages::log(fmt::format("No bonds were detected: the longest bond length ({:.2f} A) exceeds half the "
                                    "smallest width of the cell ({:.2f} A). Use a supercell structure whose "
                                    "smallest width exceeds {:.2f} A.",
                                    L, rmax, 2.0 * L),
                        util::messages::LEVEL_WARNING);
  }
}

}  // namespace

// Chooses between three paths: covalent radii without images when there is no periodic cell or no
// grid, an empty result for a truncated cell that is too small, and otherwise the grid search with
// the record's bond lengths. An empty optional means refused, which differs from a BondSet whose
// lists are empty.
std::optional<BondSet> get_bonds_with_radii(const Atoms& atoms, double factor) {
  if (!atoms.volume || !atoms.volume->periodic) return covalent_bonds(atoms, factor);
  const Grid* grid = atoms.grid();
  if (grid == nullptr) {
    // A hexagonal prism has no lattice matrix and so no neighbour grid.
    const char* text = "Bonds of a hexagonal cell are searched with covalent radii and without periodic images.";
    util::get_logger("core.data").warn(text);
    util::messages::log(text, util::messages::LEVEL_WARNING);
    return covalent_bonds(atoms, factor);
  }

  // Without bond lengths L is 0, and the table loop below throws KeyError at the first pair of
  // kinds.
  const double L = atoms.bond_lengths ? atoms.bond_lengths->largest() : 0.0;
  // Past half the cell width a pair can be bonded through several images; a
  // parallelepiped then has them all searched. The truncated octahedron's
  // lattice is not the one of its half vectors, so it keeps the refusal.
  const bool all_images = L > grid->rmax;
  if (all_images && grid->truncated) {
    refuse_small_cell(L, grid->rmax);
    return std::nullopt;
  }

  const int nkind = static_cast<int>(atoms.elements_kind.size());
  std::vector<double> B(static_cast<std::size_t>(nkind) * nkind, 0.0);
  for (int p = 0; p < nkind; ++p)
    for (int q = 0; q < nkind; ++q) {
      if (!atoms.bond_lengths)
        throw KeyError(fmt::format("No bond length for ('{}', '{}')", atoms.elements_kind[p], atoms.elements_kind[q]));
      // at_either accepts the pair in either order and throws when neither is listed, so a missing
      // bond length stops the call before any searching begins.
      B[p * nkind + q] = atoms.bond_lengths->at_either(atoms.elements_kind[p], atoms.elements_kind[q]) * factor;
    }
  const std::vector<int> kind = kind_indices(atoms);
  const int n = atoms.number;
  const Grid& g = *grid;
  const UpperBonds upper =
      collect_upper<NeighbourList>(n, [&](int i, NeighbourList& found, std::vector<Entry>& out) {
        // Through all images an atom meets its own: each such bond is kept
        // once, with the lexicographically positive shift (the reverse entry
        // comes from `symmetric`).
        g.neighbours(i, L, all_images ? i : i + 1, n - 1, found);
        const double* row = &B[static_cast<std::size_t>(kind[i]) * nkind];
        for (std::size_t k = 0; k < found.size(); ++k) {
          const int j = found.inei[k];
          // Of an atom's own images at shifts (1, 0, 0) and (-1, 0, 0) only the first is kept, and
          // symmetric adds the second. The zero shift, the atom itself, is dropped as well. A
          // different partner j may enter several times, once for each image in range.
          if (j == i && !(found.shifts[k] > Shift{0, 0, 0})) continue;
          // The grid is asked for one radius for all kinds, and the limit of the pair is applied
          // here. With Si-O at 2.0 and O-O at 1.5, an O-O pair 1.8 apart is dropped.
          if (found.d[k] <= row[kind[j]]) out.push_back(Entry{j, found.d[k], found.shifts[k]});
        }
      });
  warn_overlaps(upper);
  return symmetric(upper);
}

// Tells whether get_bonds_with_radii would search all images for this record. It repeats the
// all_images and truncated tests made there, so the two must change together.
bool bonds_span_images(const Atoms& atoms) {
  if (!atoms.volume || !atoms.volume->periodic || !atoms.bond_lengths) return false;
  const Grid* grid = atoms.grid();
  return grid != nullptr && !grid->truncated && atoms.bond_lengths->largest() > grid->rmax;
}

BondList get_bonds_with_element_pair(const Atoms& atoms, const std::map<int, double>& /*minimum*/,
                                     const std::map<int, double>& maximum, double factor) {
  // Indices stored in the record take precedence over those derived from the symbols. They may
  // come from elsewhere, so their count and range are checked before the search uses them to index
  // the cutoffs.
  const std::vector<int> kind = atoms.indices ? *atoms.indices : kind_indices(atoms);
  if (static_cast<int>(kind.size()) != atoms.positions.rows())
    throw ValueError("The element-kind indices do not match the number of atoms.");
  const int nkind = static_cast<int>(atoms.elements_kind.size());
  const int npair = nkind * (nkind + 1) / 2;
  // Keys of maximum are pair_index values: with two kinds, 0 is first-first, 1 is first-second and
  // 2 is second-second. A pair without a key keeps cutoff 0 and bonds only atoms at the same
  // position.
  std::vector<double> cutoff(npair, 0.0);
  double reach = 0.0;
  for (int k = 0; k < npair; ++k)
    if (auto it = maximum.find(k); it != maximum.end()) {
      cutoff[k] = it->second * factor;
      reach = std::max(reach, std::abs(cutoff[k]));
    }
  for (int k : kind)
    if (k < 0 || k >= nkind) throw IndexError(fmt::format("Element-kind index {} out of range", k));
  const UpperBonds upper = plain_pairs(atoms.positions, reach, [&](int i, int j, double d2) {
    const double cut = cutoff[pair_index(kind[i], kind[j], nkind)];
    return d2 <= cut * cut;
  });
  return one_sided(upper);
}

BondList get_bonds_with_constant_delta(const Atoms& atoms, double delta) {
  const UpperBonds upper =
      plain_pairs(atoms.positions, delta, [&](int, int, double d2) { return std::sqrt(d2) <= delta; });
  return one_sided(upper);
}

// Expects a one-sided list. If both directions are already present, as in 0: {1} and 1: {0}, atom
// 1 ends up with partner 0 twice. The loop reads the input and appends to the copy, so added
// entries are not visited.
BondList get_bonds_symetric_indicies(const BondList& bonds) {
  BondList result = bonds;
  const int n = static_cast<int>(bonds.size());
  for (int i = 0; i < n; ++i)
    for (int j : bonds[i]) {
      if (j < 0 || j >= n) throw IndexError(fmt::format("Bond partner {} of atom {} out of range", j, i));
      if (j > i) result[j].push_back(i);
    }
  return result;
}

// Enters each bond in both directions, so it also expects a one-sided list. The order member
// records atoms by first appearance: bonds 0-2 and 1-2 give the order 0, 2, 1 and partners {0, 1}
// for atom 2. Atoms without bonds are left out of it.
PartnerMap make_partner_map(int number, const BondList& bonds) {
  PartnerMap map;
  map.partners.resize(number);
  std::vector<char> seen(number, 0);
  auto add = [&](int key, int value) {
    if (!seen[key]) {
      seen[key] = 1;
      map.order.push_back(key);
    }
    map.partners[key].push_back(value);
  };
  if (static_cast<int>(bonds.size()) > number)
    throw IndexError(fmt::format("Bond list has {} atoms, the structure {}", bonds.size(), number));
  for (int s = 0; s < static_cast<int>(bonds.size()); ++s)
    for (int j : bonds[s]) {
      if (j < 0 || j >= number) throw IndexError(fmt::format("Bond partner {} of atom {} out of range", j, s));
      add(s, j);
      add(j, s);
    }
  return map;
}

namespace {

// Depth-first chains of `length` + 1 distinct atoms; f(chain) for each.
template <class F>
void walk_chains(const PartnerMap& map, std::vector<int>& chain, int length, F&& f) {
  // One chain vector is shared by the whole recursion and restored by pop_back, so f must copy a
  // chain it wants to keep. The check for repeated atoms stops the walk from turning back or
  // closing a ring.
  for (int next : map.partners[chain.back()]) {
    if (std::find(chain.begin(), chain.end(), next) != chain.end()) continue;
    chain.push_back(next);
    if (static_cast<int>(chain.size()) == length + 1) f(chain);
    else walk_chains(map, chain, length, f);
    chain.pop_back();
  }
}

double dihedral(const Positions& p, int i1, int i2, int i3, int i4) {
  const Vec3 p1 = p.row(i1).transpose(), p2 = p.row(i2).transpose(), p3 = p.row(i3).transpose(),
             p4 = p.row(i4).transpose();
  // Removes the part of each outer bond that lies along the middle bond and measures the angle
  // between what remains, in radians.
  const Vec3 axis = normalized(p3 - p2);
  const Vec3 v1 = p1 - p2, v2 = p4 - p3;
  const Vec3 n1 = normalized(v1 - v1.dot(axis) * axis);
  const Vec3 n2 = normalized(v2 - v2.dot(axis) * axis);
  const double angle = clamping_acos(n1.dot(n2));
  // The sign gives the sense of rotation. With the axis along z, the first bond pointing to x and
  // the last to y, the angle is pi/2; n1 x axis is -y, its product with n2 is -1, and the result
  // is -pi/2.
  return n2.dot(n1.cross(axis)) < 0 ? -angle : angle;
}

void write_text(const std::string& file_name, const std::string& text) {
  // Binary mode keeps the line ends as built on every platform. An existing file is replaced.
  std::ofstream out(file_name, std::ios::binary);
  if (!out) throw FileSystemError(fmt::format("Cannot write {}", file_name));
  out << text;
  if (!out) throw FileSystemError(fmt::format("Cannot write {}", file_name));
}

}  // namespace

std::vector<std::vector<int>> find_bond_chains(const Atoms& /*atoms*/, int start, const PartnerMap& partners,
                                               int length) {
  std::vector<std::vector<int>> chains;
  if (start < 0 || start >= static_cast<int>(partners.partners.size()))
    throw IndexError(fmt::format("Atom {} is not in the partner map", start));
  // A length below 1 has to return here: walk_chains tests the size only after adding an atom, so
  // it would never match and would walk every path.
  if (length < 1) return chains;
  std::vector<int> chain{start};
  walk_chains(partners, chain, length, [&](const std::vector<int>& c) { chains.push_back(c); });
  return chains;
}

std::pair<BondAngleMap, DihedralMap> calculate_bond_angles(const Atoms& atoms, const BondList& bonds) {
  const Positions& p = atoms.positions;
  const PartnerMap map = make_partner_map(static_cast<int>(p.rows()), bonds);
  BondAngleMap angles;
  for (int c : map.order) {
    // Every two partners of a centre c form one angle, stored under both directions with c
    // repeated in the middle. Centre 0 with partners 1 and 2 gives {1, 0, 0, 2} and {2, 0, 0, 1}.
    // Vectors are plain position differences without image shifts, as in the constant-delta lists
    // that the exports pass in.
    const auto& P = map.partners[c];
    for (std::size_t i = 0; i < P.size(); ++i)
      for (std::size_t k = i + 1; k < P.size(); ++k) {
        const int a = P[i], b = P[k];
        const Vec3 u = normalized((p.row(a) - p.row(c)).transpose());
        const Vec3 w = normalized((p.row(b) - p.row(c)).transpose());
        const double angle = clamping_acos(u.dot(w));
        angles.set(Quad{a, c, c, b}, angle);
        angles.set(Quad{b, c, c, a}, angle);
      }
  }
  DihedralMap dihedrals;
  std::vector<int> chain;
  for (int start : map.order) {
    chain.assign(1, start);
    walk_chains(map, chain, 3, [&](const std::vector<int>& c) {
      const Quad q{c[0], c[1], c[2], c[3]};
      // Each chain of four is met from both ends. The one found first is stored, so map.order
      // decides the direction in which a dihedral is listed.
      if (dihedrals.contains(Quad{c[3], c[2], c[1], c[0]})) return;
      dihedrals.set(q, dihedral(p, c[0], c[1], c[2], c[3]));
    });
  }
  return {std::move(angles), std::move(dihedrals)};
}

// Expects a vector of nonzero length.
Vec3 normalized(const Vec3& v) { return v / v.norm(); }

// Rounding can push the product of two unit vectors slightly past 1, say to 1.0000000000000002,
// where acos would return NaN; such values count as exactly 0 or pi.
double clamping_acos(double c) {
  if (c > 1.0) return 0.0;
  if (c < -1.0) return std::numbers::pi;
  return std::acos(c);
}

// Writes one line per list entry, so a one-sided list names each bond once. The base is added to
// the indices: 0 keeps them as stored, 1 counts atoms from one.
std::string format_bonds(const BondList& bonds, int base) {
  std::string text;
  for (std::size_t i = 0; i < bonds.size(); ++i)
    for (int j : bonds[i]) text += fmt::format("{} {}\n", static_cast<int>(i) + base, j + base);
  return text;
}

std::string format_bond_angles(const BondAngleMap& angles, int base) {
  std::string text;
  for (const auto& [key, angle] : angles.items)
    if (key[0] > key[3])
      text += fmt::format("{} {} {} {}\n", key[0] + base, key[1] + base, key[3] + base, util::repr_double(angle));
  return text;
}

std::string format_bond_dihedral_angles(const DihedralMap& dihedrals, int base) {
  std::string text;
  for (const auto& [c, angle] : dihedrals.items)
    text += fmt::format("{} {} {} {} {}\n", c[0] + base, c[1] + base, c[2] + base, c[3] + base,
                        util::repr_double(angle));
  return text;
}

namespace {
// The three exports bond all atoms within this distance, whatever their elements, and ignore the
// record's bond lengths and periodic images. Their bonds can therefore differ from Atoms::bonds().
constexpr double export_delta = 2.8;
}

void export_bonds(const std::string& file_name, const Atoms& atoms) {
  write_text(file_name, format_bonds(get_bonds_with_constant_delta(atoms, export_delta), 0));
}

void export_bond_angles(const std::string& file_name, const Atoms& atoms) {
  const auto [angles, dihedrals] = calculate_bond_angles(atoms, get_bonds_with_constant_delta(atoms, export_delta));
  write_text(file_name, format_bond_angles(angles, 0));
}

void export_bond_dihedral_angles(const std::string& file_name, const Atoms& atoms) {
  const auto [angles, dihedrals] = calculate_bond_angles(atoms, get_bonds_with_constant_delta(atoms, export_delta));
  write_text(file_name, format_bond_dihedral_angles(dihedrals, 0));
}

}  // namespace vitrel::core
