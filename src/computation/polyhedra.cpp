/*
 * Finds, for each atom of one element, the atoms of a second element within a given distance, and
 * scores the four-cornered groups by how close their angles are to tetrahedral. tetrahedral_order
 * checks all requested pairs, then runs polyhedra once per pair and keeps the centres whose q()
 * has a value. polyhedra takes its candidates from the neighbour grid of the atoms and filters
 * them by element. The result lists run parallel: entry n of each belongs to the n-th pair.
 */
#include "computation/polyhedra.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <fmt/format.h>

#include "computation/geometry.hpp"
#include "computation/input_checks.hpp"
#include "core/errors.hpp"
#include "util/number_text.hpp"

namespace vitrel::computation {

namespace {

// The sizes are compared first because std::equal reads as many characters from b as a has. The
// cast to unsigned char is needed since toupper is undefined for negative char values.
bool same_symbol(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
         });
}

// The structure's own spelling of an element, or KeyError.
const std::string& structure_symbol(const core::Atoms& atoms, std::string_view symbol) {
  for (const auto& s : atoms.symbols)
    if (same_symbol(s, symbol)) return s;
  std::string kinds;
  for (const auto& s : atoms.symbols) kinds += (kinds.empty() ? "" : ", ") + s;
  throw core::KeyError(fmt::format("Element '{}' is not in the structure (it has {}).", symbol, kinds));
}

}  // namespace

// Each pair adds the squared difference of its cosine from -1/3, the tetrahedral value. A flat
// square has four cosines of 0 and two of -1, so sum = 4/9 + 8/9 = 4/3 and the result is 1 - 3/8 *
// 4/3 = 0.5. No vector may have zero length.
double order_parameter(std::span<const core::Vec3> vectors) {
  double sum = 0;
  for (std::size_t j = 0; j < vectors.size(); ++j)
    for (std::size_t k = j + 1; k < vectors.size(); ++k) {
      const double c = vectors[j].dot(vectors[k]) / (vectors[j].norm() * vectors[k].norm());
      sum += (c + 1.0 / 3.0) * (c + 1.0 / 3.0);
    }
  return 1.0 - 3.0 / 8.0 * sum;
}

// Keeps only the address of atoms, so the structure must outlive the polyhedron. Entry k of
// neighbors, vectors and shifts describes the same corner.
Polyhedron::Polyhedron(const core::Atoms& atoms, int center, std::vector<int> neighbors,
                       std::vector<core::Vec3> vectors, std::vector<core::Shift> shifts)
    : atoms(&atoms), center(center), neighbors(std::move(neighbors)), vectors(std::move(vectors)),
      shifts(std::move(shifts)) {}

std::optional<double> Polyhedron::q() const {
  if (vectors.size() != 4) return std::nullopt;
  return order_parameter(vectors);
}

std::vector<Polyhedron> polyhedra(const core::Atoms& atoms, std::string_view center, std::string_view around,
                                  double rmax, util::Progress& progress) {
  // Written as !(rmax > 0) so that NaN is refused too.
  if (!(rmax > 0) || !std::isfinite(rmax))
    throw core::ValueError(fmt::format("The largest centre-corner distance must be a positive number, not {}.", rmax));
  require_atoms(atoms, "Coordination polyhedra");
  std::vector<Polyhedron> out;
  const core::Grid* grid = atoms.grid();
  if (grid == nullptr) return out;
  core::NeighbourList list;
  for (int i = 0; i < atoms.number; ++i) {
    // Runs before the element test, so a stop is noticed and progress moves even through long
    // stretches of other elements.
    if (i % 4096 == 0) {
      progress.check_stop();
      progress.report_count(static_cast<std::size_t>(i), static_cast<std::size_t>(atoms.number));
    }
    if (!same_symbol(atoms.elements[i], center)) continue;
    grid->neighbours(i, rmax, 0, atoms.number - 1, list);
    std::vector<int> corners;
    std::vector<core::Vec3> vectors;
    std::vector<core::Shift> shifts;
    for (std::size_t k = 0; k < list.size(); ++k) {
      const int j = list.inei[k];
      if (!same_symbol(atoms.elements[j], around)) continue;
      corners.push_back(j);
      vectors.push_back(grid->vectors * list.coords[k]);
      // The order parameter divides by every centre-corner distance.
      require_apart(vectors.back().norm(), i, j, "centre and corner");
      shifts.push_back(list.shifts[k]);
    }
    out.emplace_back(atoms, i, std::move(corners), std::move(vectors), std::move(shifts));
  }
  return out;
}

void Polyhedra::calc_order() {
  std::vector<core::Vec3> vectors;
  vectors.reserve(arounds.size());
  // The points are used as they lie, with no minimum image applied.
  for (const auto& p : arounds) vectors.push_back(p - center);
  q = order_parameter(vectors);
}

double calc_angle(const core::Vec3& xi, const core::Vec3& xj, const core::Vec3& xk, bool degree) {
  return angle(xi, xj, xk, degree);
}

std::string tetrahedra_count_message(const CenterCorner& pair, std::size_t count) {
  return fmt::format("Number of tetrahedra ({:}-{:}4): {:d}", pair.center, pair.corner, count);
}

core::TetrahedraGroup tetrahedral_order(const core::Atoms& atoms, const std::vector<CenterCorner>& pairs,
                                        util::Progress& progress) {
  core::TetrahedraGroup group;
  require_atoms(atoms, "Coordination polyhedra");
  // Every pair is checked before any work.
  std::vector<CenterCorner> checked;
  for (const auto& pair : pairs) {
    CenterCorner c = pair;
    // The structure's own spelling replaces the caller's, so "si" is recorded as "Si" where the
    // structure writes it that way.
    c.center = structure_symbol(atoms, pair.center);
    c.corner = structure_symbol(atoms, pair.corner);
    if (!(c.max_distance > 0) || !std::isfinite(c.max_distance))
      throw core::ValueError(fmt::format("The largest {}-{} distance must be a positive number, not {}.", c.center,
                                         c.corner, c.distance_text.empty() ? util::repr_double(c.max_distance)
                                                                           : c.distance_text));
    if (c.distance_text.empty()) c.distance_text = util::repr_double(c.max_distance);
    checked.push_back(std::move(c));
  }
  for (const auto& pair : checked) {
    std::vector<std::int64_t> centres;
    std::vector<double> qs;
    progress.step(fmt::format("Tetrahedral order of {}-{}", pair.center, pair.corner));
    for (const auto& p : polyhedra(atoms, pair.center, pair.corner, pair.max_distance, progress))
      if (const auto q = p.q()) {
        centres.push_back(p.center);
        qs.push_back(*q);
      }
    // Pushed even when no tetrahedron was found, which keeps the three lists aligned.
    group.list_idx_center.push_back(std::move(centres));
    group.list_q.push_back(std::move(qs));
    group.list_cc_dist.push_back(pair);
  }
  return group;
}

}  // namespace vitrel::computation
