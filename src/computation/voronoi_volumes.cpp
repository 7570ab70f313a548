#include "computation/voronoi_volumes.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>
#include <limits>
#include <map>
#include <voro++/voro++.hh>

#include "computation/geometry.hpp"
#include "computation/input_checks.hpp"
#include "core/element_table.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// The lattice (vectors as columns) turned into voro++'s frame: a along x, b in
// the xy plane, c with positive z. A left-handed lattice becomes its mirror
// image, which has the same cell volumes.
core::Mat3 rotated_lattice(const core::Mat3& lattice) {
  const core::Vec3 a = lattice.col(0), b = lattice.col(1), c = lattice.col(2);
  const core::Vec3 ex = a.normalized();
  const core::Vec3 b_perp = b - b.dot(ex) * ex;
  const core::Vec3 ey = b_perp.normalized();
  const core::Vec3 ez = ex.cross(ey);
  core::Mat3 t;
  t << a.norm(), b.dot(ex), c.dot(ex),
       0.0, b_perp.norm(), c.dot(ey),
       0.0, 0.0, std::abs(c.dot(ez));
  return t;
}

// The same lattice with off-diagonal terms at most half the diagonal term
// below them (b -= k a, c -= k b, then c -= k a), so voro++ needs few images.
core::Mat3 reduced_lattice(core::Mat3 t) {
  t.col(1) -= std::round(t(0, 1) / t(0, 0)) * t.col(0);
  t.col(2) -= std::round(t(1, 2) / t(1, 1)) * t.col(1);
  t.col(2) -= std::round(t(0, 2) / t(0, 0)) * t.col(0);
  return t;
}

double radius_of(const VoronoiSettings& settings, const std::string& symbol) {
  const auto it = settings.radii.find(symbol);
  return it != settings.radii.end() ? it->second : core::elements::covalent_radius(symbol);
}

}  // namespace

VoronoiVolumes voronoi_volumes(const core::Atoms& atoms, const VoronoiSettings& settings) {
  const core::TriclinicVolume* cell = atoms.volume ? atoms.volume->parallelepiped() : nullptr;
  if (cell == nullptr || !atoms.volume->periodic)
    throw core::ValueError("Voronoi volumes need a periodic cell with lattice vectors (the structure has none).");
  require_atoms(atoms, "Voronoi volumes");
  for (const auto& [symbol, r] : settings.radii) {
    if (std::find(atoms.symbols.begin(), atoms.symbols.end(), symbol) == atoms.symbols.end())
      throw core::KeyError(fmt::format("radius given for '{}', which is not in the structure", symbol));
    if (!(r >= 0) || !std::isfinite(r))
      throw core::ValueError(fmt::format("The radius of {} must be a number >= 0, not {}", symbol, r));
  }

  VoronoiVolumes out;
  const auto n = static_cast<std::size_t>(atoms.number);
  out.radii.resize(n);
  std::map<std::string, double> radius_by_element;
  for (const auto& symbol : atoms.symbols) radius_by_element[symbol] = radius_of(settings, symbol);
  for (std::size_t i = 0; i < n; ++i) out.radii[i] = radius_by_element.at(atoms.elements[i]);

  const core::Mat3 lattice = periodic_lattice(*cell);
  const core::Mat3 to_fractional = lattice.inverse();
  const core::Mat3 rotated = rotated_lattice(lattice);
  const core::Mat3 box = reduced_lattice(rotated);
  const core::Mat3 box_inverse = box.inverse();
  out.cell_volume = box.determinant();

  // About five atoms per block, as voro++'s authors advise.
  const double per_length = std::cbrt(static_cast<double>(n) / (5.0 * out.cell_volume));
  auto blocks = [&](double length) { return std::max(1, static_cast<int>(length * per_length + 1)); };
  voro::container_periodic_poly container(box(0, 0), box(0, 1), box(1, 1), box(0, 2), box(1, 2), box(2, 2),
                                          blocks(box(0, 0)), blocks(box(1, 1)), blocks(box(2, 2)), 8);
  for (std::size_t i = 0; i < n; ++i) {
    const core::Vec3 p = atoms.positions.row(static_cast<Eigen::Index>(i)).transpose();
    if (!p.allFinite()) throw core::ValueError(fmt::format("Atom {} has a position that is not a number", i + 1));
    // Cartesian -> fractional of the lattice -> the point in the rotated
    // frame -> fractional of the reduced box, wrapped into it.
    core::Vec3 f = box_inverse * (rotated * (to_fractional * p));
    for (int k = 0; k < 3; ++k) {
      f[k] -= std::floor(f[k]);
      if (f[k] >= 1.0) f[k] = 0.0;
    }
    const core::Vec3 q = box * f;
    container.put(static_cast<int>(i), q[0], q[1], q[2], out.radii[i]);
  }

  out.volumes.assign(n, 0.0);
  voro::c_loop_all_periodic loop(container);
  voro::voronoicell voronoi_cell;
  if (loop.start()) do {
      if (container.compute_cell(voronoi_cell, loop))
        out.volumes[static_cast<std::size_t>(loop.pid())] = voronoi_cell.volume();
    } while (loop.inc());
  // The cells tile the periodic cell; they do not when two atoms of equal
  // radius sit at the same point (voro++ then gives both an empty cell).
  double total = 0;
  for (double v : out.volumes) total += v;
  if (!(std::abs(total - out.cell_volume) <= 1e-6 * out.cell_volume))
    throw core::ValueError(fmt::format("The Voronoi cells fill {:.6f} of {:.6f} A^3: two atoms of equal radius at "
                                       "the same position?",
                                       total, out.cell_volume));

  for (const auto& symbol : atoms.symbols) {
    VoronoiElementStats s;
    s.element = symbol;
    double sum = 0, sum2 = 0;
    s.min = std::numeric_limits<double>::infinity();
    s.max = -s.min;
    for (std::size_t i = 0; i < n; ++i) {
      if (atoms.elements[i] != symbol) continue;
      const double v = out.volumes[i];
      ++s.atoms;
      sum += v;
      s.min = std::min(s.min, v);
      s.max = std::max(s.max, v);
    }
    s.mean = sum / s.atoms;
    for (std::size_t i = 0; i < n; ++i)
      if (atoms.elements[i] == symbol) sum2 += (out.volumes[i] - s.mean) * (out.volumes[i] - s.mean);
    s.stddev = std::sqrt(sum2 / s.atoms);
    out.elements.push_back(s);
  }
  return out;
}

core::VoronoiGroup voronoi_group(const VoronoiVolumes& volumes) { return {volumes.volumes, volumes.radii}; }

}  // namespace vitrel::computation
