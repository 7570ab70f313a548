#include "core/io/exyz_symmetry.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <memory>
#include <numbers>
#include <optional>
#include <unordered_map>

#include <tbb/blocked_range.h>
#include <tbb/enumerable_thread_specific.h>
#include <tbb/parallel_for.h>
extern "C" {
#include <spglib.h>
}

#include "core/errors.hpp"
#include "core/io/exyz_file.hpp"
#include "core/neighbour_grid.hpp"

namespace vitrel::core::io {

namespace {

constexpr double symprec = 1e-5;  // Angstrom, spglib's distance tolerance
// An operation that maps atom i onto atom j moves every atom by at most symprec
// and keeps lengths up to spglib's lattice tolerance, so the sorted neighbour
// distances of i and j agree to a few symprec. Fingerprints are told apart only
// beyond a hundred times that: a wider margin only sends more structures to
// the full search.
constexpr double fingerprint_tolerance = 1e-3;
constexpr std::size_t fingerprint_length = 24;
// Below this many atoms the full search is quick anyway.
constexpr std::size_t smallest_proven = 64;
// Atoms closer than this go to the full search, which decides what they mean.
constexpr double close_contact = 0.01;
// Atoms per spglib call in the P1 standardisation.
constexpr std::size_t slice_size = 256;

using Dataset = std::unique_ptr<SpglibDataset, void (*)(SpglibDataset*)>;

Dataset dataset(const Mat3& lattice, const std::vector<Vec3>& fractional, const std::vector<int>& types) {
  double l[3][3];
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) l[r][c] = lattice(r, c);  // spglib: vectors as columns
  const int n = static_cast<int>(fractional.size());
  std::vector<double> positions(3 * fractional.size());
  for (std::size_t i = 0; i < fractional.size(); ++i)
    for (int k = 0; k < 3; ++k) positions[3 * i + k] = fractional[i][k];
  return Dataset(spgat_get_dataset_with_hall_number(l, reinterpret_cast<double(*)[3]>(positions.data()),
                                                    types.data(), n, 0, symprec, -1.0),
                 spg_free_dataset);
}

Mat3 std_lattice(const SpglibDataset& d) {
  Mat3 lattice;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 3; ++c) lattice(r, c) = d.std_lattice[r][c];
  return lattice;
}

StandardisedStructure full_search(const Mat3& lattice, const std::vector<Vec3>& fractional,
                                  const std::vector<int>& types) {
  const Dataset d = dataset(lattice, fractional, types);
  if (!d || d->spacegroup_number <= 0 || d->n_std_atoms <= 0)
    throw FileError("Cannot read file info.", "the symmetry search found no space group");
  StandardisedStructure s;
  s.space_group = d->spacegroup_number;
  s.lattice = std_lattice(*d);
  for (int i = 0; i < d->n_std_atoms; ++i) {
    s.types.push_back(d->std_types[i]);
    s.fractional.emplace_back(d->std_positions[i][0], d->std_positions[i][1], d->std_positions[i][2]);
  }
  return s;
}

// The P1 standardisation (its lattice, each atom's standard position), asked
// of spglib slice by slice. Four marker atoms of types no atom has, at generic
// positions, pin every slice to P1 whatever its atoms; each answer is checked
// (P1, atoms in input order, one lattice for all slices), and any surprise
// gives up, sending the structure to the full search.
std::optional<StandardisedStructure> p1_in_slices(const Mat3& lattice, const std::vector<Vec3>& fractional,
                                                  const std::vector<int>& types) {
  const Vec3 markers[4] = {{0.0, 0.0, 0.0},
                           {0.1234567, 0.2345671, 0.3456712},
                           {0.4567123, 0.5671234, 0.6712345},
                           {0.7123456, 0.8234567, 0.9345678}};
  const int marker_types[4] = {1001, 1002, 1003, 1004};
  const std::size_t n = fractional.size();
  StandardisedStructure s;
  s.space_group = 1;
  s.types.reserve(n);
  s.fractional.reserve(n);
  std::vector<Vec3> slice_positions;
  std::vector<int> slice_types;
  for (std::size_t begin = 0; begin < n; begin += slice_size) {
    const std::size_t m = std::min(slice_size, n - begin);
    slice_positions.assign(std::begin(markers), std::end(markers));
    slice_types.assign(std::begin(marker_types), std::end(marker_types));
    slice_positions.insert(slice_positions.end(), fractional.begin() + begin, fractional.begin() + begin + m);
    slice_types.insert(slice_types.end(), types.begin() + begin, types.begin() + begin + m);
    const Dataset d = dataset(lattice, slice_positions, slice_types);
    if (!d || d->spacegroup_number != 1 || d->n_std_atoms != static_cast<int>(m + 4)) return std::nullopt;
    for (std::size_t k = 0; k < m + 4; ++k)
      if (d->std_types[k] != slice_types[k]) return std::nullopt;
    const Mat3 l = std_lattice(*d);
    if (begin == 0) s.lattice = l;
    else if (l != s.lattice) return std::nullopt;
    for (std::size_t k = 4; k < m + 4; ++k) {
      s.types.push_back(d->std_types[k]);
      s.fractional.emplace_back(d->std_positions[k][0], d->std_positions[k][1], d->std_positions[k][2]);
    }
  }
  return s;
}

}  // namespace

// Why a "true" is a proof. Let g be a symmetry operation spglib accepts: an
// (approximate) isometry that moves each atom onto an atom of its own element.
// (1) g maps atom i onto atom j only if their sorted neighbour distances agree
//     (to far less than the tolerance); so if every atom's list differs from the
//     list of every other atom of its element, g maps each atom onto itself.
// (2) Then for an atom i and a neighbour j at distance |v| <= r <= 0.9 rmax, the
//     image of v = x_j - x_i differs from v by a lattice vector of length at most
//     2r < 2 rmax, which is shorter than any non-zero lattice vector; so g's
//     linear part fixes v. If i's neighbour vectors span space, that linear part
//     is the identity, and g is a translation that fixes the atoms: the identity.
bool provably_without_symmetry(const Mat3& lattice, const std::vector<Vec3>& fractional,
                               const std::vector<int>& types) {
  const std::size_t n = fractional.size();
  if (n < smallest_proven || types.size() != n) return false;
  const Mat3 V = 0.5 * lattice;
  const double rmax = d(V);
  const double cell_volume = std::abs(lattice.determinant());
  if (!(rmax > 0 && std::isfinite(cell_volume) && cell_volume > 0)) return false;
  // A sphere that holds about fingerprint_length atoms on average.
  const double r = std::min(
      std::cbrt(3.0 * fingerprint_length * cell_volume / (4.0 * std::numbers::pi * static_cast<double>(n))),
      0.9 * rmax);

  Positions centres(static_cast<Eigen::Index>(n), 3);
  for (std::size_t i = 0; i < n; ++i)
    for (int k = 0; k < 3; ++k) {
      const double f = fractional[i][k];
      if (!std::isfinite(f)) return false;
      centres(static_cast<Eigen::Index>(i), k) = 2.0 * (f - std::floor(f)) - 1.0;
    }
  const Grid grid(std::move(centres), V);

  std::vector<double> prints(n * fingerprint_length, 0.0);
  std::vector<std::size_t> lengths(n, 0);
  std::atomic<bool> usable{true};
  tbb::enumerable_thread_specific<NeighbourList> lists;
  tbb::parallel_for(tbb::blocked_range<std::size_t>(0, n, 256), [&](const tbb::blocked_range<std::size_t>& range) {
    NeighbourList& list = lists.local();
    for (std::size_t i = range.begin(); i != range.end() && usable.load(std::memory_order_relaxed); ++i) {
      grid.neighbours(static_cast<int>(i), r, 0, static_cast<int>(n) - 1, list);
      if (list.size() == 0 || list.d[0] < close_contact) {
        usable = false;
        return;
      }
      lengths[i] = std::min(list.size(), fingerprint_length);
      std::copy_n(list.d.begin(), lengths[i], prints.begin() + static_cast<std::ptrdiff_t>(i * fingerprint_length));
    }
  });
  if (!usable) return false;

  // (2): some atom whose neighbour vectors span space, with a clear margin.
  bool spans = false;
  NeighbourList list;
  for (std::size_t i = 0; i < std::min<std::size_t>(n, 100) && !spans; ++i) {
    grid.neighbours(static_cast<int>(i), r, 0, static_cast<int>(n) - 1, list);
    std::vector<Vec3> basis;
    for (const Vec3& c : list.coords) {
      const Vec3 v = V * c;
      if (basis.empty() ||
          (basis.size() == 1 && basis[0].cross(v).norm() >= 0.1 * basis[0].norm() * v.norm()) ||
          (basis.size() == 2 && std::abs(basis[0].cross(basis[1]).dot(v)) >=
                                    0.1 * basis[0].cross(basis[1]).norm() * v.norm()))
        basis.push_back(v);
      if (basis.size() == 3) {
        spans = true;
        break;
      }
    }
  }
  if (!spans) return false;

  // (1): within each element, no two fingerprints agree. Fingerprints that
  // agree have their three nearest distances within the tolerance, so they
  // fall into neighbouring buckets of a grid of that spacing over (element,
  // d0, d1, d2); only those pairs are compared (atoms with fewer than three
  // neighbours are compared with all). A bound on the comparisons keeps
  // degenerate cases linear (they go to the full search).
  auto agree = [&](std::size_t i, std::size_t j) {
    const double* a = &prints[i * fingerprint_length];
    const double* b = &prints[j * fingerprint_length];
    for (std::size_t m = 0; m < std::min(lengths[i], lengths[j]); ++m)
      if (std::abs(a[m] - b[m]) > fingerprint_tolerance) return false;
    return true;
  };
  using Key = std::array<long long, 4>;
  struct KeyHash {
    std::size_t operator()(const Key& k) const noexcept {
      std::size_t h = 1469598103934665603ull;
      for (long long v : k) h = (h ^ static_cast<std::size_t>(v)) * 1099511628211ull;
      return h;
    }
  };
  auto bucket = [&](std::size_t i, int m) {
    return static_cast<long long>(std::floor(prints[i * fingerprint_length + m] / fingerprint_tolerance));
  };
  std::unordered_map<Key, std::vector<std::size_t>, KeyHash> buckets;
  buckets.reserve(n);
  std::vector<std::size_t> sparse;  // fewer than three neighbours: compared with every atom
  for (std::size_t i = 0; i < n; ++i) {
    if (lengths[i] < 3) sparse.push_back(i);
    else buckets[Key{types[i], bucket(i, 0), bucket(i, 1), bucket(i, 2)}].push_back(i);
  }
  std::size_t comparisons = 0;
  auto differs = [&](std::size_t i, std::size_t j) { return !agree(i, j) && ++comparisons <= 64 * n; };
  for (std::size_t i : sparse)
    for (std::size_t j = 0; j < n; ++j)
      if (j != i && types[j] == types[i] && !differs(i, j)) return false;
  for (const auto& [key, atoms] : buckets)
    for (std::size_t i : atoms)
      for (long long o0 = -1; o0 <= 1; ++o0)
        for (long long o1 = -1; o1 <= 1; ++o1)
          for (long long o2 = -1; o2 <= 1; ++o2) {
            const auto it = buckets.find(Key{key[0], key[1] + o0, key[2] + o1, key[3] + o2});
            if (it == buckets.end()) continue;
            for (std::size_t j : it->second)
              if (j > i && !differs(i, j)) return false;
          }
  return true;
}

StandardisedStructure standardise(const ExtendedXYZ& xyz, SymmetrySearch search) {
  const std::size_t n = xyz.positions.size();
  if (n == 0 || xyz.numbers.size() != n) throw FileError("Cannot read file info.", "no atoms");
  const Mat3 to_fractional = xyz.lattice.inverse();
  std::vector<Vec3> fractional(n);
  for (std::size_t i = 0; i < n; ++i) fractional[i] = to_fractional * xyz.positions[i];
  if (search == SymmetrySearch::automatic && provably_without_symmetry(xyz.lattice, fractional, xyz.numbers))
    if (auto s = p1_in_slices(xyz.lattice, fractional, xyz.numbers)) return *std::move(s);
  return full_search(xyz.lattice, fractional, xyz.numbers);
}

}  // namespace vitrel::core::io
