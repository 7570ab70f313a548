#pragma once
// Coordination polyhedra of the drawing as one triangle mesh: each centre's
// corners, their tetrahedral order and the outward facets of their convex
// hull, built without VTK so that a worker builds it and the scene draws all
// polyhedra as one actor (a million-atom model has ~350 000 of them).
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "util/progress.hpp"

namespace vitrel::gui {

// Outward triangles of the convex hull of a few points (indices into them,
// counter-clockwise seen from outside); a face of more than three corners is
// triangulated once. Empty for fewer than four points or all in one plane.
std::vector<std::array<int, 3>> hull_facets(const std::vector<core::Vec3>& points);

struct PolyhedronMesh {
  // Every centre of a pair with four or more corners: centre first, then the
  // corners; and its tetrahedral order, in the same order.
  std::vector<std::vector<int>> records;
  std::vector<double> q;
  // The hull corners of each record, one after another, and its facets
  // (indices into `vertices`); a flat polyhedron has none.
  std::vector<core::Vec3> vertices;
  std::vector<std::array<int, 3>> triangles;
  std::vector<std::size_t> first_triangle;  // per record, plus the end: its facets are [first, next first)
  std::size_t drawn() const;                // records with at least one facet
};

// `pairs` are "Centre-Corner" names, `bonds` a one-sided bond list of the
// drawing (each bond once). Stops with util::Cancelled when asked to.
PolyhedronMesh polyhedron_mesh(const core::Atoms& atoms, const core::BondList& bonds,
                               const std::vector<std::string>& pairs, util::Progress& progress = util::no_progress());

}  // namespace vitrel::gui
