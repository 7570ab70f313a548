/*
 * Turns periodic simulation cells into a pair of inverse matrices (or, for the hexagonal prism, a
 * set of translation vectors) and uses them to test containment, fold points back and find
 * nearest-image differences. Each parallelepiped shape funnels into the triclinic constructors,
 * which validate their input first and then derive lengths, angles, matrices, volume and outline
 * edges. The prism does its own folding in Cartesian space, and the base class stands for space
 * without periodicity. Cell strings go through tokenizing, a choice between parameters and nine
 * vector components, and a constructor whose exception becomes an error text. Angles are in
 * radians throughout, except in the result of matrix2lattice.
 */
#include "core/cell.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

namespace {

// Angles that reach the constructors and the cell strings are compared with this, so they are
// radians.
constexpr double pi = std::numbers::pi;
constexpr double right_angle = pi / 2.0;

// arccos of a cosine that rounding may have pushed just past +-1.
double safe_acos(double x) { return std::acos(std::clamp(x, -1.0, 1.0)); }

// Volume of a parallelepiped with unit edges and these angles; multiplied by a*b*c it gives the
// real volume. Three 60 degree angles give sqrt(1 - 0.75 + 0.25) = 0.7071. Angles that cannot
// close, such as 30, 30 and 90 degrees, make the radicand negative (-0.5) and the result NaN, so
// callers phrase their checks to fail on NaN.
double volume_factor(double alpha, double beta, double gamma) {
  const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma);
  return std::sqrt(1.0 - ca * ca - cb * cb - cg * cg + 2.0 * ca * cb * cg);
}

// x - ceil(x - shift): with shift 0.5 this maps into (-0.5, 0.5], with 1.0 into (0, 1].
double wrap_into(double x, double shift) { return x - std::ceil(x - shift); }

// The 12 edges as pairs of fractional corners, each coordinate picked from {lo, hi}.
std::vector<Segment> parallelepiped_edges(const Mat3& minv, double lo, double hi) {
  // Corner codes: bit 2 = first coordinate, bit 1 = second, bit 0 = third; set = hi.
  static constexpr std::array<std::pair<int, int>, 12> corners{{
      {0b000, 0b001}, {0b000, 0b010}, {0b000, 0b100}, {0b001, 0b011},
      {0b001, 0b101}, {0b010, 0b011}, {0b010, 0b110}, {0b011, 0b111},
      {0b100, 0b101}, {0b100, 0b110}, {0b101, 0b111}, {0b110, 0b111},
  }};
  // With code 0b101 the fractional corner is (hi, lo, hi), which minv then maps to Cartesian
  // space.
  auto corner = [&](int code) {
    const Vec3 f((code & 4) ? hi : lo, (code & 2) ? hi : lo, (code & 1) ? hi : lo);
    return Vec3(minv * f);
  };
  std::vector<Segment> edges;
  edges.reserve(corners.size());
  // The two codes of a pair differ in one bit, so each segment runs along a single lattice vector.
  for (const auto& [from, to] : corners) edges.emplace_back(corner(from), corner(to));
  return edges;
}

// Extent along x, y, z of the 27 points {-0.5, 0, 0.5}^3 mapped to Cartesian.
Vec3 bounding_box_extent(const Mat3& minv) {
  // Starting from an inverted box lets the first point set both bounds.
  Vec3 lo = Vec3::Constant(std::numeric_limits<double>::infinity());
  Vec3 hi = -lo;
  for (double x : {-0.5, 0.0, 0.5})
    for (double y : {-0.5, 0.0, 0.5})
      for (double z : {-0.5, 0.0, 0.5}) {
        const Vec3 p = minv * Vec3(x, y, z);
        lo = lo.cwiseMin(p);
        hi = hi.cwiseMax(p);
      }
  // The corners alone decide the extent, because a linear map takes its extremes there; the
  // midpoints leave it unchanged.
  return hi - lo;
}

bool all_finite(const Mat3& m) { return m.allFinite(); }

// Both limits are included. NaN fails both comparisons, which is why callers test the negated
// result instead of looking for lengths outside the range.
bool edge_in_range(double length) { return length >= min_cell_edge && length <= max_coordinate; }

// Broadcasts a single-row argument against the other, as the minimum-image
// helpers accept one point against many.
Eigen::Index paired_rows(const Positions& p1, const Positions& p2) {
  // Equal sizes pair row by row. One point against an empty set gives 0 rows and thus an empty
  // result, while 2 against 3 points throws.
  if (p1.rows() == p2.rows()) return p1.rows();
  if (p1.rows() == 1) return p2.rows();
  if (p2.rows() == 1) return p1.rows();
  throw ValueError(fmt::format("get_distance needs point sets of equal size (got {} and {} points)",
                               p1.rows(), p2.rows()));
}

// A one-row set ignores the index and repeats its point, which completes the broadcasting that
// paired_rows allows.
Vec3 row_at(const Positions& p, Eigen::Index i) {
  return p.row(p.rows() == 1 ? 0 : i).transpose();
}

}  // namespace

// ---------------------------------------------------------------------------
// CellInfo: the behaviour of "no cell".

bool CellInfo::is_inside(const Vec3&) const { return true; }

std::vector<bool> CellInfo::is_inside(const Positions& points) const {
  std::vector<bool> inside(static_cast<std::size_t>(points.rows()));
  for (Eigen::Index i = 0; i < points.rows(); ++i)
    inside[static_cast<std::size_t>(i)] = is_inside(Vec3(points.row(i).transpose()));
  return inside;
}

// Without a cell a point has no periodic images, so it comes back unchanged whatever boundary is
// asked for.
Vec3 CellInfo::get_equivalent_point(const Vec3& point, double) const { return point; }

// Plain differences from p1 to p2, without folding; the periodic classes keep the same direction
// and the same broadcasting.
Positions CellInfo::get_distance(const Positions& p1, const Positions& p2) const {
  const Eigen::Index n = paired_rows(p1, p2);
  Positions d(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) d.row(i) = (row_at(p2, i) - row_at(p1, i)).transpose();
  return d;
}

// The empty list is static because a reference is returned and must outlive the call.
const std::vector<Segment>& CellInfo::cell_edges() const {
  static const std::vector<Segment> none;
  return none;
}

// Copies the concrete type, so a caller holding a base pointer gets the same kind of cell back;
// each class repeats this for itself.
std::shared_ptr<CellInfo> NonVolume::clone() const { return std::make_shared<NonVolume>(*this); }

// ---------------------------------------------------------------------------
// TriclinicVolume

TriclinicVolume::TriclinicVolume(double a_, double b_, double c_, double alpha_, double beta_, double gamma_)
    : a(a_), b(b_), c(c_), alpha(alpha_), beta(beta_), gamma(gamma_) {
  // A zero, huge, non-finite or flat cell would silently turn every later
  // computation into NaN or noise.
  if (auto problem = cell_parameters_problem(a, b, c, alpha, beta, gamma)) throw ValueError(*problem);
  // V is the dimensionless factor, not the volume itself. The check above has to come first, since
  // the matrix below divides by the edges, by sin(gamma) and by V.
  V = volume_factor(alpha, beta, gamma);

  const double ca = std::cos(alpha), cb = std::cos(beta), cg = std::cos(gamma), sg = std::sin(gamma);
  // M takes Cartesian to fractional coordinates, with the first lattice vector along x and the
  // second in the xy plane, hence the zeros below the diagonal. With right angles and a = 10 the
  // first entry is 0.1, so x = 2.5 becomes 0.25.
  M << 1.0 / a, -cg / (a * sg), (ca * cg - cb) / (a * V * sg),
       0.0, 1.0 / (b * sg), (cb * cg - ca) / (b * V * sg),
       0.0, 0.0, sg / (c * V);
  // Clears the cos(pi/2) rounding noise of right angles.
  M = M.unaryExpr([](double m) { return std::abs(m) < 1e-06 ? 0.0 : m; });
  // Inverting after the clearing keeps the two matrices exact partners; taking Minv from the
  // uncleared M would bring the noise back into the lattice vectors.
  Minv = M.inverse();
  // The clearing also zeroes a diagonal entry below 1e-06, as 1/a would be for an edge above 1e6,
  // and M would then have no inverse.
  if (!all_finite(Minv) || Minv.determinant() == 0.0)
    throw ValueError(fmt::format("Cell matrix is singular (a={}, b={}, c={})", a, b, c));

  // Column k of Minv is the image of the k-th fractional unit vector, which is the k-th lattice
  // vector.
  for (int k = 0; k < 3; ++k) translation_vectors[static_cast<std::size_t>(k)] = Minv.col(k);
  side_lengths = bounding_box_extent(Minv);
  volume = V * a * b * c;
  // The outline is centred on the origin, matching the region that is_inside accepts.
  edges = parallelepiped_edges(Minv, -0.5, 0.5);
}

// Takes the nine numbers vector by vector, so v[0..2] become the first column of Minv. The
// orientation in space is kept as given, whereas the angle form places the cell along the axes
// itself. Here Minv comes first and lengths, angles and M are derived from it.
TriclinicVolume::TriclinicVolume(const LatticeVectors& v) {
  Minv << v[0], v[3], v[6],
          v[1], v[4], v[7],
          v[2], v[5], v[8];
  if (auto problem = lattice_problem(Minv)) throw ValueError(*problem);
  const Vec3 a1 = Minv.col(0), a2 = Minv.col(1), a3 = Minv.col(2);
  a = a1.norm();
  b = a2.norm();
  c = a3.norm();
  // Each angle lies between the two vectors it is not named after: alpha between b and c, beta
  // between a and c, gamma between a and b.
  alpha = safe_acos(a2.dot(a3) / (b * c));
  beta = safe_acos(a1.dot(a3) / (a * c));
  gamma = safe_acos(a1.dot(a2) / (a * b));
  V = volume_factor(alpha, beta, gamma);
  // V is recomputed from rounded angles, so a nearly flat cell can still end up with zero or NaN
  // here after passing the determinant test.
  if (!(std::isfinite(V) && V > 0))
    throw ValueError("Cell vectors are linearly dependent and span no volume");
  M = Minv.inverse();

  for (int k = 0; k < 3; ++k) translation_vectors[static_cast<std::size_t>(k)] = Minv.col(k);
  side_lengths = bounding_box_extent(Minv);
  volume = V * a * b * c;
  edges = parallelepiped_edges(Minv, -0.5, 0.5);
}

// Half lattice vectors, computed on the first request and then kept. That first call writes the
// cache although the method is const, and the reference refers to the cached matrix.
const Mat3& TriclinicVolume::vectors() const {
  if (!vectors_) vectors_ = 0.5 * Minv;
  return *vectors_;
}

// Replaces the cached half vectors and nothing else: M, Minv, volume and edges stay as they were,
// while volume_from_vectors follows the new values.
void TriclinicVolume::set_vectors(const Mat3& vectors) { vectors_ = vectors; }

void TriclinicVolume::set_edges_from_periodic(const std::array<double, 2>& range) {
  // Exact comparison works because -0.5 and 0.5 have exact binary forms. Any other range selects
  // the outline from 0 to 1, with one corner at the origin.
  const bool centred = range[0] == -0.5 && range[1] == 0.5;
  edges = centred ? parallelepiped_edges(Minv, -0.5, 0.5) : parallelepiped_edges(Minv, 0.0, 1.0);
}

double TriclinicVolume::volume_from_vectors() const {
  const Mat3& m = vectors();
  const double det = m(0, 0) * m(1, 1) * m(2, 2) + m(0, 1) * m(1, 2) * m(2, 0) + m(0, 2) * m(1, 0) * m(2, 1) -
                     m(0, 2) * m(1, 1) * m(2, 0) - m(0, 0) * m(1, 2) * m(2, 1) - m(0, 1) * m(1, 0) * m(2, 2);
  // Halving three vectors divides the determinant by 8, which the factor undoes: a cube of edge 10
  // has half vectors of 5, determinant 125 and volume 1000. A truncated cell counts half of that,
  // 500. The absolute value makes the handedness of the vectors irrelevant.
  const double v = 8.0 * std::abs(det);
  return truncated ? v / 2.0 : v;
}

std::shared_ptr<CellInfo> TriclinicVolume::clone() const { return std::make_shared<TriclinicVolume>(*this); }

// Writes the keyword and nine vector components, ten tokens in all, which parse_cell recognizes as
// the vector form. Six lengths and angles would lose the orientation of the cell.
std::string TriclinicVolume::to_string() const {
  std::string text = "TRI";
  for (const Vec3& t : translation_vectors)
    for (int k = 0; k < 3; ++k) {
      text += ' ';
      text += util::repr_double(t[k]);
    }
  return text;
}

std::string TriclinicVolume::description() const {
  return fmt::format("TRICLINIC a={:f} b={:f} c={:f} alpha={:f} beta={:f} gamma={:f}", a, b, c, alpha, beta, gamma);
}

bool TriclinicVolume::is_inside(const Vec3& point) const {
  // In fractional coordinates the skewed cell is a unit cube around the origin, so one comparison
  // per axis is enough. The comparisons are strict: a point exactly on a face is not inside, and
  // neither is one with NaN coordinates.
  const Vec3 f = M * point;
  return std::abs(f[0]) < 0.5 && std::abs(f[1]) < 0.5 && std::abs(f[2]) < 0.5;
}

std::vector<bool> TriclinicVolume::is_inside(const Positions& points) const {
  std::vector<bool> inside(static_cast<std::size_t>(points.rows()));
  // The qualified call always uses this class's own test, without dynamic dispatch, so a subclass
  // that changes the single-point test must also provide this overload.
  for (Eigen::Index i = 0; i < points.rows(); ++i)
    inside[static_cast<std::size_t>(i)] = TriclinicVolume::is_inside(Vec3(points.row(i).transpose()));
  return inside;
}

Vec3 TriclinicVolume::get_equivalent_point(const Vec3& point, double boundary) const {
  Vec3 f = M * point;
  for (int k = 0; k < 3; ++k) {
    // Removes rounding noise around zero; otherwise a coordinate of -1e-12 would be taken as below
    // the near face and jump to almost 1 when boundary is 1.0.
    if (std::abs(f[k]) < 1e-08) f[k] = 0.0;
    if (boundary == 1.0) {
      // Only points below the near faces move; beyond the far faces stays put.
      if (f[k] < 0) f[k] = wrap_into(f[k], 1.0);
    } else if (boundary == 0.5) {
      // A coordinate of 0.7 gives ceil(0.2) = 1 and ends at -0.3, while exactly 0.5 stays where it
      // is.
      f[k] = wrap_into(f[k], 0.5);
    }
  }
  return Minv * f;
}

Vec3 TriclinicVolume::nearest_image(const Vec3& p1, const Vec3& p2) const {
  // The difference is folded rather than the points, so neither has to lie in the cell. With edges
  // of 10, x going from 1 to 9 is 0.8 in fractional terms, becomes -0.2 and comes back as -2.
  Vec3 f = M * p2 - M * p1;
  for (int k = 0; k < 3; ++k) f[k] = wrap_into(f[k], 0.5);
  return Minv * f;
}

Positions TriclinicVolume::get_distance(const Positions& p1, const Positions& p2) const {
  const Eigen::Index n = paired_rows(p1, p2);
  Positions d(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) d.row(i) = nearest_image(row_at(p1, i), row_at(p2, i)).transpose();
  return d;
}

// ---------------------------------------------------------------------------
// The special parallelepipeds fix some parameters of the triclinic cell.

MonoclinicVolume::MonoclinicVolume(double a_, double b_, double c_, double beta_)
    : TriclinicVolume(a_, b_, c_, right_angle, beta_, right_angle) {}
// Lengths and angles are taken from the vectors as they are; the right angles set by the parameter
// form are not imposed here.
MonoclinicVolume::MonoclinicVolume(const LatticeVectors& v) : TriclinicVolume(v) {}
std::shared_ptr<CellInfo> MonoclinicVolume::clone() const { return std::make_shared<MonoclinicVolume>(*this); }
// Six decimals of each parameter, in the order from_parameters expects; the angle is in radians.
// The orthorhombic, tetragonal, rhombohedral, cubic and hexagonal strings follow the same pattern.
std::string MonoclinicVolume::to_string() const { return fmt::format("MON {:f} {:f} {:f} {:f}", a, b, c, beta); }
std::string MonoclinicVolume::description() const {
  return fmt::format("MONOCLINIC a={:f} b={:f} c={:f} beta={:f}", a, b, c, beta);
}

OrthorhombicVolume::OrthorhombicVolume(double a_, double b_, double c_)
    : TriclinicVolume(a_, b_, c_, right_angle, right_angle, right_angle) {}
OrthorhombicVolume::OrthorhombicVolume(const LatticeVectors& v) : TriclinicVolume(v) {}
std::shared_ptr<CellInfo> OrthorhombicVolume::clone() const { return std::make_shared<OrthorhombicVolume>(*this); }
std::string OrthorhombicVolume::to_string() const { return fmt::format("ORT {:f} {:f} {:f}", a, b, c); }
std::string OrthorhombicVolume::description() const {
  return fmt::format("ORTHORHOMBIC a={:f} b={:f} c={:f}", a, b, c);
}

// The second edge repeats the first, so the string form carries just a and c.
TetragonalVolume::TetragonalVolume(double a_, double c_)
    : TriclinicVolume(a_, a_, c_, right_angle, right_angle, right_angle) {}
TetragonalVolume::TetragonalVolume(const LatticeVectors& v) : TriclinicVolume(v) {}
std::shared_ptr<CellInfo> TetragonalVolume::clone() const { return std::make_shared<TetragonalVolume>(*this); }
std::string TetragonalVolume::to_string() const { return fmt::format("TET {:f} {:f}", a, c); }
std::string TetragonalVolume::description() const { return fmt::format("TETRAGONAL a={:f} c={:f}", a, c); }

RhombohedralVolume::RhombohedralVolume(double a_, double alpha_)
    : TriclinicVolume(a_, a_, a_, alpha_, alpha_, alpha_) {}
RhombohedralVolume::RhombohedralVolume(const LatticeVectors& v) : TriclinicVolume(v) {}
std::shared_ptr<CellInfo> RhombohedralVolume::clone() const { return std::make_shared<RhombohedralVolume>(*this); }
std::string RhombohedralVolume::to_string() const { return fmt::format("RHO {:f} {:f}", a, alpha); }
std::string RhombohedralVolume::description() const {
  return fmt::format("RHOMBOHEDRAL a={:f} alpha={:f}", a, alpha);
}

CubicVolume::CubicVolume(double a_) : TriclinicVolume(a_, a_, a_, right_angle, right_angle, right_angle) {}
CubicVolume::CubicVolume(const LatticeVectors& v) : TriclinicVolume(v) {}
std::shared_ptr<CellInfo> CubicVolume::clone() const { return std::make_shared<CubicVolume>(*this); }
std::string CubicVolume::to_string() const { return fmt::format("CUB {:f}", a); }
std::string CubicVolume::description() const { return fmt::format("CUBIC a={:f}", a); }

// ---------------------------------------------------------------------------
// HexagonalVolume

HexagonalVolume::HexagonalVolume(double a_, double c_) : a(a_), c(c_), gamma(pi / 3.0) {
  // Written as a negation so that NaN sizes are rejected as well.
  if (!(edge_in_range(a) && edge_in_range(c)))
    throw ValueError(fmt::format("Hexagonal cell sizes must be numbers from {:g} to {:g} A (a={}, c={})", min_cell_edge,
                                 max_coordinate, a, c));
  // Distance between opposite side faces, sqrt(3) * a, which is also the step to a neighbouring
  // prism: 17.32 for a = 10. The two in-plane translations point at 0 and 60 degrees.
  const double f = 2.0 * a * std::sin(pi / 3.0);
  for (int i = 0; i < 2; ++i)
    translation_vectors[static_cast<std::size_t>(i)] =
        Vec3(std::cos(i * pi / 3.0) * f, std::sin(i * pi / 3.0) * f, 0.0);
  translation_vectors[2] = Vec3(0.0, 0.0, c);
  // Flat side faces look along x and corners along y, so the prism is 2a long in y but narrower in
  // x.
  side_lengths = Vec3(2.0 * a * std::sin(pi / 3.0), 2.0 * a, c);
  // The hexagon consists of six equilateral triangles of side a, each with area sqrt(3)/4 * a * a.
  volume = 6.0 * (0.4330127018922193 * a * a) * c;

  edges.reserve(18);
  // The angle counts from the y axis, which puts corner 0 at (0, a); corner 6 coincides with it up
  // to rounding and closes the ring.
  auto corner = [&](int i, double z) { return Vec3(a * std::sin(i * pi / 3.0), a * std::cos(i * pi / 3.0), z); };
  // Each of the six sides adds a bottom edge, a top edge and a vertical one, giving the 18
  // reserved above.
  for (int i = 0; i < 6; ++i) {
    edges.emplace_back(corner(i, -c / 2.0), corner(i + 1, -c / 2.0));
    edges.emplace_back(corner(i, c / 2.0), corner(i + 1, c / 2.0));
    edges.emplace_back(corner(i, -c / 2.0), corner(i, c / 2.0));
  }
}

// Folds a point once along z and once along each of the three in-plane face directions. Instead of
// projecting on three axes it turns the point by -60 degrees between steps and always folds x. A
// later fold can push the point out along an earlier direction, so a single pass need not end
// inside the hexagon.
Vec3 HexagonalVolume::wrap(const Vec3& point) const {
  const double f = std::sqrt(3.0) * a;
  const double h = 0.5 * std::sqrt(3.0);
  Mat3 R;
  R << 0.5, h, 0.0,
       -h, 0.5, 0.0,
       0.0, 0.0, 1.0;
  // Undoes the two turns in one step; for a rotation the transpose is the inverse.
  const Mat3 back = (R * R).transpose();
  // Brings x into (-f/2, f/2]. With a = 10, x = 10 exceeds half of 17.32 and moves to -7.32.
  auto wrap_x = [f](Vec3& p) { p[0] -= std::ceil(p[0] / f - 0.5) * f; };

  Vec3 p = point;
  p[2] -= std::ceil(p[2] / c - 0.5) * c;
  wrap_x(p);
  p = R * p;  // x is now the projection on the 60 degree direction
  wrap_x(p);
  p = R * p;  // ... and on the 120 degree direction
  wrap_x(p);
  return back * p;
}

Positions HexagonalVolume::wrap(const Positions& points) const {
  Positions out(points.rows(), 3);
  for (Eigen::Index i = 0; i < points.rows(); ++i) out.row(i) = wrap(Vec3(points.row(i).transpose())).transpose();
  return out;
}

std::shared_ptr<CellInfo> HexagonalVolume::clone() const { return std::make_shared<HexagonalVolume>(*this); }
std::string HexagonalVolume::to_string() const { return fmt::format("HEX {:f} {:f}", a, c); }
std::string HexagonalVolume::description() const { return fmt::format("HEXAGONAL a={:f} c={:f}", a, c); }

bool HexagonalVolume::is_inside(const Vec3& p) const {
  const double x = std::abs(p[0]), y = std::abs(p[1]), z = std::abs(p[2]);
  // Cheap bounding-box test first. Faces count as inside here, in contrast to the strict
  // comparison of the parallelepipeds.
  if (!(z <= c / 2.0 && x <= a * std::sin(pi / 3.0) && y <= a)) return false;
  // Up to a/2 the vertical sides are the limit, already checked; above that the sloping sides are.
  // For a = 10 and x = 5 the limit for y is 10 - 2.89 = 7.11.
  return y <= a / 2.0 || y <= a - x / std::tan(pi / 3.0);
}

std::vector<bool> HexagonalVolume::is_inside(const Positions& points) const {
  std::vector<bool> inside(static_cast<std::size_t>(points.rows()));
  for (Eigen::Index i = 0; i < points.rows(); ++i)
    inside[static_cast<std::size_t>(i)] = HexagonalVolume::is_inside(Vec3(points.row(i).transpose()));
  return inside;
}

// Reduces the point fully into the centred prism by repeatedly folding along the direction where
// it sticks out furthest. The boundary argument has no effect for this shape.
Vec3 HexagonalVolume::get_equivalent_point(const Vec3& point, double) const {
  // The difference of the two in-plane translations points at 120 degrees and supplies the third
  // pair of side faces; without it points beyond those faces would go unnoticed.
  const std::array<Vec3, 4> t{translation_vectors[0], translation_vectors[1], translation_vectors[2],
                              translation_vectors[1] - translation_vectors[0]};
  std::array<double, 4> length{};
  std::array<Vec3, 4> unit;
  for (std::size_t i = 0; i < 4; ++i) {
    length[i] = t[i].norm();
    unit[i] = t[i] / length[i];
  }
  Vec3 p = point;
  // Each step strictly shortens p, so this ends; the cap only guards against
  // rounding ping-pong on a face.
  for (int step = 0; step < 10000; ++step) {
    std::size_t k = 0;
    double s_k = 0.0;
    for (std::size_t i = 0; i < 4; ++i) {
      // Projection measured in units of the translation, so 0.5 means on the face whichever
      // direction is looked at.
      const double s = unit[i].dot(p) / length[i];
      if (std::abs(s) > std::abs(s_k) || i == 0) {
        k = i;
        s_k = s;
      }
    }
    // Finished when no projection exceeds one half. The negated form also stops at once for NaN,
    // which the first direction stores and later comparisons cannot replace.
    if (!(std::abs(s_k) > 0.5)) break;
    // Removes several periods at once: 1.7 gives ceil(1.2) = 2 and leaves -0.3.
    p -= std::ceil(s_k - 0.5) * t[k];
  }
  return p;
}

Vec3 HexagonalVolume::nearest_image(const Vec3& p1, const Vec3& p2) const {
  // One wrap per direction can leave a difference outside the hexagon (next to a
  // corner), i.e. not the nearest image; the full reduction finishes it and
  // leaves every already-nearest vector untouched.
  return get_equivalent_point(wrap(Vec3(wrap(p2) - wrap(p1))));
}

Positions HexagonalVolume::get_distance(const Positions& p1, const Positions& p2) const {
  const Eigen::Index n = paired_rows(p1, p2);
  Positions d(n, 3);
  for (Eigen::Index i = 0; i < n; ++i) d.row(i) = nearest_image(row_at(p1, i), row_at(p2, i)).transpose();
  return d;
}

// Single pairs skip the N x 3 arrays: callers use this per atom pair.
Vec3 CellInfo::get_distance(const Vec3& p1, const Vec3& p2) const {
  // At most one folding branch is taken; with neither kind of cell the plain difference is
  // returned, in agreement with the array version of the base class.
  if (const auto* cell = parallelepiped()) return cell->nearest_image(p1, p2);
  if (const auto* hex = hexagonal()) return hex->nearest_image(p1, p2);
  return p2 - p1;
}

// ---------------------------------------------------------------------------
// Cell strings

namespace {

// Numbers each keyword reads after itself in the parameter form.
std::size_t parameter_count(std::string_view keyword) {
  // These counts must agree with the indices used in from_parameters, which reads its vector
  // without checking the size.
  if (keyword == "HEX" || keyword == "TET" || keyword == "RHO") return 2;
  if (keyword == "CUB") return 1;
  if (keyword == "ORT") return 3;
  if (keyword == "MON") return 4;
  if (keyword == "TRI") return 6;
  return 0;  // NON
}

// Passes the numbers on unchanged, so angles in a cell string are radians. The constructors throw
// when the values describe no cell, and Volume::parse turns that into a message.
CellPtr from_parameters(std::string_view keyword, const std::vector<double>& x) {
  if (keyword == "HEX") return std::make_shared<HexagonalVolume>(x[0], x[1]);
  if (keyword == "CUB") return std::make_shared<CubicVolume>(x[0]);
  if (keyword == "ORT") return std::make_shared<OrthorhombicVolume>(x[0], x[1], x[2]);
  if (keyword == "MON") return std::make_shared<MonoclinicVolume>(x[0], x[1], x[2], x[3]);
  if (keyword == "TET") return std::make_shared<TetragonalVolume>(x[0], x[1]);
  if (keyword == "TRI") return std::make_shared<TriclinicVolume>(x[0], x[1], x[2], x[3], x[4], x[5]);
  if (keyword == "RHO") return std::make_shared<RhombohedralVolume>(x[0], x[1]);
  return std::make_shared<NonVolume>();
}

CellPtr from_vectors(std::string_view keyword, const LatticeVectors& v) {
  if (keyword == "CUB") return std::make_shared<CubicVolume>(v);
  if (keyword == "ORT") return std::make_shared<OrthorhombicVolume>(v);
  if (keyword == "MON") return std::make_shared<MonoclinicVolume>(v);
  if (keyword == "TET") return std::make_shared<TetragonalVolume>(v);
  if (keyword == "TRI") return std::make_shared<TriclinicVolume>(v);
  if (keyword == "RHO") return std::make_shared<RhombohedralVolume>(v);
  return nullptr;  // a hexagonal prism has no vector form
}

// Runs of blanks act as one separator and produce no empty tokens; blank text gives an empty list.
std::vector<std::string> split_blanks(std::string_view text) {
  std::vector<std::string> tokens;
  std::size_t i = 0;
  auto blank = [](char ch) { return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\v' || ch == '\f'; };
  while (i < text.size()) {
    while (i < text.size() && blank(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !blank(text[i])) ++i;
    if (i > start) tokens.emplace_back(text.substr(start, i - start));
  }
  return tokens;
}

// A token quoted for a message: short, printable.
std::string quoted(std::string_view token) {
  std::string out = "'";
  for (char ch : token.substr(0, 24)) {
    // Going through unsigned char keeps bytes above 0x7f from comparing as negative; they are
    // shown as a question mark.
    const auto u = static_cast<unsigned char>(ch);
    out += (u >= 0x20 && u < 0x7f) ? ch : '?';
  }
  return out + (token.size() > 24 ? "...'" : "'");
}

// Upper or lower case keywords are accepted, and the token count selects the form. A result
// without a cell carries the reason as text.
CellParse parse_cell(std::string_view text) {
  std::vector<std::string> tokens = split_blanks(text);
  if (tokens.empty()) return {nullptr, "the text is empty"};
  std::string keyword = tokens[0];
  // toupper is undefined for negative values, so the characters are taken as unsigned.
  std::transform(keyword.begin(), keyword.end(), keyword.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
  // An unknown keyword means no cell rather than an error. The remaining tokens are dropped too,
  // or nine numbers after it would be taken for the vector form and rejected.
  if (std::find(Volume::VOLUME_TYPES.begin(), Volume::VOLUME_TYPES.end(), keyword) == Volume::VOLUME_TYPES.end()) {
    keyword = "NON";
    tokens.assign(1, keyword);
  }

  // Exactly ten tokens select the vector form: TRI with nine numbers is read as vectors, TRI with
  // six as lengths and angles.
  if (tokens.size() == 10) {
    LatticeVectors v{};
    for (std::size_t i = 0; i < 9; ++i) {
      const auto x = util::parse_double(tokens[i + 1]);
      if (!x) return {nullptr, fmt::format("{} is not a number", quoted(tokens[i + 1]))};
      v[i] = *x;
    }
    CellPtr cell = from_vectors(keyword, v);
    if (!cell) return {nullptr, fmt::format("{} takes no nine vector components", keyword)};
    return {cell, {}};
  }

  const std::size_t count = parameter_count(keyword);
  // Just a lower limit: further tokens are ignored, so "CUB 10 20" gives a cube of edge 10. NON
  // needs none and passes with its keyword alone.
  if (tokens.size() < count + 1)
    return {nullptr, fmt::format("{} needs {} number{}", keyword, count, count == 1 ? "" : "s")};
  std::vector<double> x(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto value = util::parse_double(tokens[i + 1]);
    if (!value) return {nullptr, fmt::format("{} is not a number", quoted(tokens[i + 1]))};
    x[i] = *value;
  }
  return {from_parameters(keyword, x), {}};
}

}  // namespace

CellParse Volume::parse(std::string_view text) {
  try {
    return parse_cell(text);
  } catch (const std::exception& e) {
    // Numbers that describe no cell (zero or huge edge, flat angles).
    return {nullptr, e.what()};
  }
}

// Returns null when the text gives no cell, so callers must check. The specific reason from parse
// is replaced by a general printed message.
CellPtr Volume::fromstring(std::string_view text) {
  CellPtr cell = parse(text).cell;
  if (!cell) {
    util::messages::print_text("Not found volume type : volumes.fromstring");
  }
  return cell;
}

std::optional<std::string> cell_parameters_problem(double a, double b, double c, double alpha, double beta,
                                                   double gamma) {
  if (!(edge_in_range(a) && edge_in_range(b) && edge_in_range(c)))
    return fmt::format("Cell edge lengths must be numbers from {:g} to {:g} A (a={}, b={}, c={})", min_cell_edge,
                       max_coordinate, a, b, c);
  // May be NaN for angles that cannot close; the comparison with the minimum below is then false
  // and the cell is refused.
  const double V = volume_factor(alpha, beta, gamma);
  // The factor depends on cosines alone and is the same for 60, -60 and 300 degrees, so the range
  // of each angle needs its own test.
  auto proper = [](double angle) { return angle > 0 && angle < pi; };
  if (!(proper(alpha) && proper(beta) && proper(gamma) && V >= min_volume_factor))
    return fmt::format("Cell angles do not span a volume (alpha={}, beta={}, gamma={} rad)", alpha, beta, gamma);
  return std::nullopt;
}

// Checks in order of dependence: finite entries, then lengths, then the determinant divided by
// those lengths. The sign of the determinant is ignored, so left-handed vectors are accepted.
std::optional<std::string> lattice_problem(const Mat3& lattice) {
  if (!all_finite(lattice)) return std::string("Cell vectors must be finite numbers");
  const double a = lattice.col(0).norm(), b = lattice.col(1).norm(), c = lattice.col(2).norm();
  if (!(edge_in_range(a) && edge_in_range(b) && edge_in_range(c)))
    return fmt::format("Cell vector lengths must be from {:g} to {:g} A (lengths {}, {}, {})", min_cell_edge,
                       max_coordinate, a, b, c);
  // |det| / (a b c) is the volume factor V of the angle form.
  if (!(std::abs(lattice.determinant()) / (a * b * c) >= min_volume_factor))
    return std::string("Cell vectors are linearly dependent and span no volume");
  return std::nullopt;
}

// Expects lattice vectors as columns, the first along positive x and the second in the xy plane,
// with b and c nonzero because they are divisors. Columns (10, 0, 0) and (5, 8.66, 0) give b = 10,
// cos(gamma) = 0.5 and gamma = 60.
std::array<double, 6> matrix2lattice(const Mat3& m) {
  const double a = m(0, 0);
  const double b = std::sqrt(m(0, 1) * m(0, 1) + m(1, 1) * m(1, 1));
  const double cos_gamma = m(0, 1) / b;
  const double sin_gamma = m(1, 1) / b;
  const double c = m.col(2).norm();
  const double cos_beta = m(0, 2) / c;
  // Scalar product of the third vector with the unit vector along b; its z component drops out
  // because b has none.
  const double cos_alpha = (m(0, 2) * cos_gamma + m(1, 2) * sin_gamma) / c;
  const double degrees = 180.0 / pi;
  // Angles leave in degrees, so they must be converted before they go to a cell constructor.
  return {a, b, c, safe_acos(cos_alpha) * degrees, safe_acos(cos_beta) * degrees, safe_acos(cos_gamma) * degrees};
}

}  // namespace vitrel::core
