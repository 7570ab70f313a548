#pragma once
// Coordination polyhedra (a centre atom and the atoms of a second element
// within a distance of it, found through the neighbour grid) and their
// tetrahedral order parameter q = 1 - 3/8 sum_{j<k} (cos psi_jk + 1/3)^2 over
// the angles at the centre (Errington and Debenedetti): 1 for a regular
// tetrahedron, down to -3 when all corners coincide in one direction.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"
#include "core/neighbour_grid.hpp"
#include "util/progress.hpp"

namespace vitrel::computation {

// The order sum over every pair of the given centre-to-corner vectors, whatever
// their number (no corners or one corner: 1).
double order_parameter(std::span<const core::Vec3> vectors);

class Polyhedron {
 public:
  Polyhedron(const core::Atoms& atoms, int center, std::vector<int> neighbors, std::vector<core::Vec3> vectors,
             std::vector<core::Shift> shifts);

  const core::Atoms* atoms;
  int center;                         // atom index of the centre
  std::vector<int> neighbors;         // corner atoms, nearest first
  std::vector<core::Vec3> vectors;    // centre -> nearest image of each corner, Angstrom
  std::vector<core::Shift> shifts;    // the image used (as the neighbour grid reports it)

  // Present only for exactly four corners.
  std::optional<double> q() const;
};

// One polyhedron per atom of element `center`, in index order, its corners the
// atoms of element `around` within rmax (a centre without corners gives an
// empty polyhedron). Empty for a structure without neighbour grid (hexagonal
// prism or no cell). ValueError for a non-positive or non-finite rmax; a stop
// requested on `progress` throws util::Cancelled.
std::vector<Polyhedron> polyhedra(const core::Atoms& atoms, std::string_view center, std::string_view around,
                                  double rmax, util::Progress& progress = util::no_progress());

// A polyhedron given by Cartesian points, as the scene draws it.
struct Polyhedra {
  core::Vec3 center;
  std::vector<core::Vec3> arounds;
  double q = 0.0;  // 0 until calc_order

  Polyhedra(core::Vec3 center, std::vector<core::Vec3> arounds)
      : center(std::move(center)), arounds(std::move(arounds)) {}
  // q over every pair of corners, vectors corner - centre.
  void calc_order();
};

// The angle at xj between xi and xk (degrees, or its cosine with `degree` off).
double calc_angle(const core::Vec3& xi, const core::Vec3& xj, const core::Vec3& xk, bool degree = true);

using CenterCorner = core::TetrahedraGroup::CenterCorner;

// "Number of tetrahedra ({center}-{corner}4): {count}"
std::string tetrahedra_count_message(const CenterCorner& pair, std::size_t count);

// For each (centre, corner, largest distance), in order: the polyhedra with
// exactly four corners, their q values and centre atoms. The pairs are copied
// into the record as given (distance_text as it is; empty: the shortest
// decimal text of max_distance). KeyError for an element the structure does not
// have; ValueError for a non-positive distance.
core::TetrahedraGroup tetrahedral_order(const core::Atoms& atoms, const std::vector<CenterCorner>& pairs,
                                        util::Progress& progress = util::no_progress());

}  // namespace vitrel::computation
