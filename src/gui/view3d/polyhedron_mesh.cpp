/*
 * Collects the corners bonded to each centre of the named pairs and turns every centre with at
 * least four into a record, an order value and the triangles of its hull. polyhedron_mesh finds
 * the corners and calls hull_facets for each centre, then shifts the local indices it gets back to
 * places in the shared vertex list. records, q and the triangle ranges grow in step, one entry per
 * record, so a flat polyhedron still needs its entry in each.
 */
#include "gui/view3d/polyhedron_mesh.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "computation/polyhedra.hpp"

namespace vitrel::gui {

namespace {

struct Plane {
  core::Vec3 normal;  // unit, outward
  double offset;      // normal . p on the plane
};

// Splits at the first dash; a name without one gives an empty corner symbol.
std::pair<std::string, std::string> split_pair(const std::string& name) {
  const auto dash = name.find('-');
  if (dash == std::string::npos) return {name, ""};
  return {name.substr(0, dash), name.substr(dash + 1)};
}

}  // namespace

// Tests each triple of points against the others, so the cost grows with about the fourth power of
// their number: fit for the few corners of a polyhedron, not for large point sets.
std::vector<std::array<int, 3>> hull_facets(const std::vector<core::Vec3>& points) {
  std::vector<std::array<int, 3>> facets;
  const int n = static_cast<int>(points.size());
  if (n < 4) return facets;
  double extent = 0;
  for (const auto& p : points) extent = std::max(extent, (p - points[0]).norm());
  // All points coincide, so there is no length to scale the tolerance by.
  if (extent == 0) return facets;
  // Relative to the size of the point set, so the outcome does not depend on the unit: an extent
  // of 3 gives 3e-9.
  const double eps = 1e-9 * extent;
  // Every plane through three points with no point outside it is a face; the
  // points on it are fanned around their centroid once.
  std::vector<Plane> planes;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j)
      for (int k = j + 1; k < n; ++k) {
        core::Vec3 normal = (points[j] - points[i]).cross(points[k] - points[i]);
        const double length = normal.norm();
        // The cross product has the dimension of an area, hence the second factor of extent.
        if (length <= eps * extent) continue;  // on one line
        normal /= length;
        double offset = normal.dot(points[i]);
        bool above = false, below = false;
        for (int m = 0; m < n && !(above && below); ++m) {
          const double s = normal.dot(points[m]) - offset;
          if (s > eps) above = true;
          if (s < -eps) below = true;
        }
        if (above && below) continue;
        if (!above && !below) return {};  // all in one plane
        // The sign of the normal follows from the order of i, j and k. Turning normal and offset
        // together keeps the same plane but puts the other points below it, which makes the normal
        // point outward.
        if (above) {
          normal = -normal;
          offset = -offset;
        }
        // A square face is met by four triples of its corners; only the first may add triangles,
        // or the face would be drawn four times.
        const bool known = std::any_of(planes.begin(), planes.end(), [&](const Plane& p) {
          return (p.normal - normal).norm() < 1e-9 && std::abs(p.offset - offset) <= eps;
        });
        if (known) continue;
        planes.push_back({normal, offset});

        std::vector<int> on;
        for (int m = 0; m < n; ++m)
          if (std::abs(normal.dot(points[m]) - offset) <= eps) on.push_back(m);
        core::Vec3 centre = core::Vec3::Zero();
        for (int m : on) centre += points[m];
        centre /= static_cast<double>(on.size());
        // u points at the first corner and v is a quarter turn from it about the outward normal,
        // so the angles grow counter-clockwise as seen from outside.
        const core::Vec3 u = (points[on[0]] - centre).normalized();
        const core::Vec3 v = normal.cross(u);
        std::vector<double> angle(on.size());
        for (std::size_t t = 0; t < on.size(); ++t) {
          const core::Vec3 d = points[on[t]] - centre;
          angle[t] = std::atan2(d.dot(v), d.dot(u));
        }
        std::vector<std::size_t> order(on.size());
        std::iota(order.begin(), order.end(), 0);
        // Positions are sorted, not the corners themselves. In sorted order a square face then
        // fans into (0, 1, 2) and (0, 2, 3), a face of k corners into k - 2 triangles.
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return angle[a] < angle[b]; });
        // Counter-clockwise about the outward normal: seen from outside.
        for (std::size_t t = 1; t + 1 < order.size(); ++t)
          facets.push_back({on[order[0]], on[order[t]], on[order[t + 1]]});
      }
  return facets;
}

// Written as r + 1 < size because a default-made mesh has no entry at all, and size - 1 would wrap
// around.
std::size_t PolyhedronMesh::drawn() const {
  std::size_t count = 0;
  for (std::size_t r = 0; r + 1 < first_triangle.size(); ++r)
    if (first_triangle[r + 1] > first_triangle[r]) ++count;
  return count;
}

PolyhedronMesh polyhedron_mesh(const core::Atoms& atoms, const core::BondList& bonds,
                               const std::vector<std::string>& pairs, util::Progress& progress) {
  PolyhedronMesh mesh;
  // The start of the first record; each record then appends its end. Records with 4, 0 and 4
  // facets give {0, 4, 4, 8}, of which drawn() counts two.
  mesh.first_triangle.push_back(0);
  const std::size_t n = static_cast<std::size_t>(atoms.number);
  for (std::size_t p = 0; p < pairs.size(); ++p) {
    const auto [centre, corner] = split_pair(pairs[p]);
    // The corners of each centre of this pair.
    std::vector<std::vector<int>> around(n);
    // A bond is listed under one of its atoms only, so both are tried as the centre. For a pair
    // such as "Si-Si" both tests hold and each atom becomes a corner of the other.
    for (std::size_t a = 0; a < bonds.size() && a < n; ++a)
      for (int b : bonds[a]) {
        const auto& ea = atoms.elements[a];
        const auto& eb = atoms.elements[static_cast<std::size_t>(b)];
        if (ea == centre && eb == corner) around[a].push_back(b);
        if (eb == centre && ea == corner) around[static_cast<std::size_t>(b)].push_back(static_cast<int>(a));
      }
    for (std::size_t c = 0; c < n; ++c) {
      // Once per 4096 atoms, and at the start of each pair, so that a stop request is noticed
      // without slowing the loop.
      if ((c & 4095) == 0) {
        progress.check_stop();
        progress.report_count(p * n + c, pairs.size() * n);
      }
      if (atoms.elements[c] != centre || around[c].size() < 4) continue;
      std::vector<core::Vec3> corners;
      corners.reserve(around[c].size());
      for (int a : around[c]) corners.emplace_back(atoms.positions.row(a).transpose());
      std::vector<int> record{static_cast<int>(c)};
      record.insert(record.end(), around[c].begin(), around[c].end());
      mesh.records.push_back(std::move(record));
      computation::Polyhedra polyhedron(atoms.positions.row(static_cast<Eigen::Index>(c)).transpose(), corners);
      polyhedron.calc_order();
      mesh.q.push_back(polyhedron.q);

      // Taken before the corners are appended: with 8 vertices present, the local facet (0, 2, 1)
      // becomes (8, 10, 9).
      const int base = static_cast<int>(mesh.vertices.size());
      const auto facets = hull_facets(corners);
      if (!facets.empty()) {
        mesh.vertices.insert(mesh.vertices.end(), corners.begin(), corners.end());
        for (const auto& f : facets) mesh.triangles.push_back({base + f[0], base + f[1], base + f[2]});
      }
      // Outside the condition on purpose: a flat polyhedron repeats the previous end and so gets
      // an empty range.
      mesh.first_triangle.push_back(mesh.triangles.size());
    }
  }
  return mesh;
}

}  // namespace vitrel::gui
