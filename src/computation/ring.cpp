/*
 * Follows a closed chain of bonded atoms through a periodic cell and measures its shape. Each bond
 * leads from one atom to the next, the last one back to the first, and has a shift counting the
 * lattice vectors it crosses; bond_shifts supplies these, and close and over_boundary are read
 * from them. closing_shifts picks shifts that sum to zero where two atoms share several bonds. The
 * shape comes from calc_svd, whose three lengths roundness and roughness divide and cache.
 */
#include "computation/ring.hpp"

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>

#include <Eigen/SVD>
#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/errors.hpp"
#include "core/minimum_image.hpp"

namespace vitrel::computation {

Ring::Ring(const core::Atoms& atoms_, std::vector<int> indexes_) : atoms(&atoms_), indexes(std::move(indexes_)) {}

int Ring::operator[](std::size_t i) const {
  if (i >= indexes.size()) throw core::IndexError("list index out of range");
  return indexes[i];
}

std::vector<core::Shift> Ring::bond_shifts() const {
  // Shifts stored with the ring win over the lookup below, which takes the first bond entry
  // leading to the next atom.
  if (image_shifts) return *image_shifts;
  const auto& bonds = atoms->bonds();
  if (!bonds) throw core::ValueError("The structure has no bonds; the ring's bonds cannot be followed.");
  const auto& shifts = atoms->shifts();
  std::vector<core::Shift> result;
  result.reserve(indexes.size());
  const std::size_t n = indexes.size();
  for (std::size_t k = 0; k < n; ++k) {
    const int i = indexes[k];
    const int j = indexes[(k + 1) % n];
    if (i < 0 || i >= static_cast<int>(bonds->size()))
      throw core::ValueError(fmt::format("Ring atom {} is not an atom of the structure.", i));
    const auto& list = (*bonds)[i];
    const auto it = std::find(list.begin(), list.end(), j);
    if (it == list.end())
      throw core::ValueError(fmt::format("Atoms {} and {} of the ring are not bonded.", i, j));
    const auto position = static_cast<std::size_t>(it - list.begin());
    if (static_cast<std::size_t>(i) < shifts.size() && position < shifts[i].size())
      result.push_back(shifts[i][position]);
    else
      result.push_back({0, 0, 0});  // bonds without image shifts (not periodic)
  }
  return result;
}

// A missing bond gives an empty result here, where bond_shifts throws.
std::optional<std::vector<core::Shift>> closing_shifts(const core::Atoms& atoms, const std::vector<int>& indexes) {
  const auto& bonds = atoms.bonds();
  if (!bonds || indexes.empty()) return std::nullopt;
  const auto& shifts = atoms.shifts();
  const auto& lengths = atoms.lengths();
  const std::size_t n = indexes.size();
  struct Choice {
    core::Shift shift;
    double length;
  };
  // choices[k] holds every bond entry from atom k to the next; two atoms bonded both directly and
  // through the boundary give two entries.
  std::vector<std::vector<Choice>> choices(n);
  for (std::size_t k = 0; k < n; ++k) {
    const int i = indexes[k], j = indexes[(k + 1) % n];
    if (i < 0 || i >= static_cast<int>(bonds->size())) return std::nullopt;
    const auto& list = (*bonds)[i];
    for (std::size_t e = 0; e < list.size(); ++e) {
      if (list[e] != j) continue;
      const core::Shift s = static_cast<std::size_t>(i) < shifts.size() && e < shifts[i].size() ? shifts[i][e]
                                                                                                 : core::Shift{0, 0, 0};
      const double l = static_cast<std::size_t>(i) < lengths.size() && e < lengths[i].size() ? lengths[i][e] : 0.0;
      choices[k].push_back({s, l});
    }
    if (choices[k].empty()) return std::nullopt;
  }
  // Depth first over the entries, shortest closed choice kept; the search is
  // bounded (rings of a real network offer one or two entries per bond).
  std::vector<core::Shift> current(n), best;
  double best_length = std::numeric_limits<double>::infinity();
  std::size_t visits = 0;
  constexpr std::size_t max_visits = 1u << 20;
  std::function<void(std::size_t, core::Shift, double)> walk = [&](std::size_t k, core::Shift sum, double length) {
    // A path already as long as the best one is dropped, so among equal lengths the first found
    // stays. Beyond 1048576 visits the walk unwinds and the best choice so far is returned, which
    // may then not be the shortest.
    if (length >= best_length || ++visits > max_visits) return;
    if (k == n) {
      if (sum == core::Shift{0, 0, 0}) {
        best = current;
        best_length = length;
      }
      return;
    }
    for (const Choice& c : choices[k]) {
      current[k] = c.shift;
      walk(k + 1, {sum[0] + c.shift[0], sum[1] + c.shift[1], sum[2] + c.shift[2]}, length + c.length);
    }
  };
  walk(0, {0, 0, 0}, 0.0);
  if (best.empty()) return std::nullopt;
  return best;
}

// A ring that leaves the cell by +1 and returns by -1 sums to zero and closes; a chain that only
// crosses by +1 ends on another image of its first atom.
bool Ring::close() const {
  core::Shift sum{0, 0, 0};
  for (const auto& shift : bond_shifts())
    for (int c = 0; c < 3; ++c) sum[c] += shift[c];
  return sum == core::Shift{0, 0, 0};
}

bool Ring::over_boundary() const {
  const auto shifts = bond_shifts();
  return std::any_of(shifts.begin(), shifts.end(), [](const core::Shift& s) { return s != core::Shift{0, 0, 0}; });
}

void Ring::calc_svd() {
  const core::TriclinicVolume* cell = atoms->volume ? atoms->volume->parallelepiped() : nullptr;
  const auto& norm = atoms->norm_positions();
  if (cell == nullptr || !norm)
    throw core::ValueError("Ring shapes need a cell with lattice vectors.");
  const core::Mat3& half_vectors = cell->vectors();
  const int n = number();
  if (n == 0) throw core::ValueError("An empty ring has no shape.");
  Eigen::Matrix<double, Eigen::Dynamic, 3> points(n, 3);
  const Eigen::RowVector3d origin = norm->row(indexes[0]);
  if (image_shifts && static_cast<int>(image_shifts->size()) == n) {
    // The ring may be wider than half the cell: unwrap along its bonds (a shift
    // of one lattice vector is two normalised units).
    Eigen::Vector3d offset(0, 0, 0);
    for (int k = 0; k < n; ++k) {
      // offset holds twice the summed shifts of the bonds passed so far. Between atoms at 0.9 and
      // -0.9 joined with shift -1, offset is -2 and d = -1.8 + 2 = 0.2, the short step over the
      // boundary.
      const Eigen::Vector3d d = (norm->row(indexes[k]) - origin).transpose() - offset;
      points.row(k) = (half_vectors * d).transpose();
      for (int c = 0; c < 3; ++c) offset[c] += 2.0 * (*image_shifts)[k][c];
    }
  } else {
    for (int k = 0; k < n; ++k) {
      Eigen::Vector3d d = (norm->row(indexes[k]) - origin).transpose();
      // Minimum image relative to the first atom.
      for (int c = 0; c < 3; ++c) d[c] = core::fold_normalised(d[c]);
      points.row(k) = (half_vectors * d).transpose();
    }
  }
  // The lengths measure spread about the centroid; without centring, the choice of first atom
  // would alter them.
  points.rowwise() -= points.colwise().mean();
  Eigen::JacobiSVD<Eigen::Matrix<double, Eigen::Dynamic, 3>> svd(points);
  const auto& s = svd.singularValues();  // sorted, largest first
  std::array<double, 3> lengths{0, 0, 0};
  // Two atoms yield only two singular values, and the missing third length stays 0.
  for (int c = 0; c < std::min<int>(3, static_cast<int>(s.size())); ++c) lengths[c] = s[c];
  ellipsoid_lengths = lengths;
}

// The ratio is kept after the first call, so indexes and image_shifts must be in place before it.
// A flat 4 by 2 rectangle has lengths 4, 2 and 0, giving 2/4 = 0.5; a square gives 1.
double Ring::roundness() {
  if (!roundness_) {
    if (!ellipsoid_lengths) calc_svd();
    const auto& s = *ellipsoid_lengths;
    roundness_ = s[1] / s[0];
  }
  return *roundness_;
}

double Ring::roughness() {
  if (!roughness_) {
    if (!ellipsoid_lengths) calc_svd();
    const auto& s = *ellipsoid_lengths;
    // Divides the smallest spread by the geometric mean of the two larger ones, so a flat ring
    // gives 0.
    roughness_ = s[2] / std::sqrt(s[0] * s[1]);
  }
  return *roughness_;
}

std::string Ring::to_string() const { return fmt::format("[{}]", fmt::join(indexes, ", ")); }

}  // namespace vitrel::computation
