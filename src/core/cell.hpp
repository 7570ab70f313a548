#pragma once
// Periodic simulation cells: one class per cell shape, their text form (the cell
// string, e.g. "CUB 17.000000"), and the geometry the program asks of a cell:
// wrapping into the cell, minimum-image differences, edges, bounding box, volume.
// Lengths in Angstrom, angles in radians. Fractional coordinates of a
// parallelepiped run from -0.5 to 0.5 (cell centred) unless a reader switches
// `periodic_boundary` to [0, 1].
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <Eigen/Dense>

namespace vitrel::core {

using Vec3 = Eigen::Vector3d;
using Mat3 = Eigen::Matrix3d;
// N x 3 Cartesian (or normalised) positions, one atom per row.
using Positions = Eigen::Matrix<double, Eigen::Dynamic, 3, Eigen::RowMajor>;
using Segment = std::pair<Vec3, Vec3>;

enum class CellShape { Hexagonal, Triclinic, Monoclinic, Orthorhombic, Tetragonal, Rhombohedral, Cubic, None };

class TriclinicVolume;
class HexagonalVolume;

class CellInfo {
 public:
  virtual ~CellInfo() = default;

  std::optional<std::string> crystal_system;
  std::optional<int> space_group_number;
  std::optional<std::string> Hall_symbol;
  std::optional<std::string> Hermann_Mauguin_symbol;
  Vec3 origin = Vec3::Zero();
  bool periodic = true;
  std::array<double, 2> periodic_boundary{-0.5, 0.5};

  virtual CellShape shape() const = 0;
  virtual std::shared_ptr<CellInfo> clone() const = 0;

  // The cell string, e.g. "CUB 17.000000" or "TRI 10.0 0.0 ...".
  virtual std::string to_string() const = 0;
  // The long description, e.g. "CUBIC a=17.000000".
  virtual std::string description() const = 0;

  // Parallelepiped cells have M, Minv and the half-vector matrix; a hexagonal
  // prism and NonVolume have none.
  bool has_lattice_matrix() const { return parallelepiped() != nullptr; }
  virtual const TriclinicVolume* parallelepiped() const { return nullptr; }
  virtual TriclinicVolume* parallelepiped() { return nullptr; }
  virtual const HexagonalVolume* hexagonal() const { return nullptr; }

  // Geometry. NonVolume: everything is inside, points are not moved, differences
  // are plain, no edges, no volume.
  virtual bool is_inside(const Vec3& point) const;
  virtual std::vector<bool> is_inside(const Positions& points) const;
  virtual Vec3 get_equivalent_point(const Vec3& point, double boundary = 0.5) const;
  // Minimum-image difference vectors p2 - p1, row by row (equal row counts).
  virtual Positions get_distance(const Positions& p1, const Positions& p2) const;
  Vec3 get_distance(const Vec3& p1, const Vec3& p2) const;
  virtual std::optional<double> cell_volume() const { return std::nullopt; }
  virtual const std::vector<Segment>& cell_edges() const;
  virtual std::optional<Vec3> bounding_box() const { return std::nullopt; }  // side_lengths
};

using CellPtr = std::shared_ptr<CellInfo>;

// Nine numbers: x, y, z of the first, second and third lattice vector.
using LatticeVectors = std::array<double, 9>;

class TriclinicVolume : public CellInfo {
 public:
  TriclinicVolume(double a, double b, double c, double alpha, double beta, double gamma);
  explicit TriclinicVolume(const LatticeVectors& vectors);

  double a = 0, b = 0, c = 0;
  double alpha = 0, beta = 0, gamma = 0;
  double V = 0;  // dimensionless volume factor
  Mat3 M;        // Cartesian -> fractional
  Mat3 Minv;     // fractional -> Cartesian; columns are the lattice vectors
  std::array<Vec3, 3> translation_vectors;
  Vec3 side_lengths;
  double volume = 0;
  std::vector<Segment> edges;
  bool truncated = false;

  // Half-vector matrix 0.5 * Minv (half cell vectors as columns), computed on
  // first use; the cfg reader replaces it with the file's defining vectors.
  const Mat3& vectors() const;
  void set_vectors(const Mat3& vectors);

  void set_edges_from_periodic(const std::array<double, 2>& range);
  // 8 |det(vectors)| by the rule of Sarrus, halved when truncated.
  double volume_from_vectors() const;

  CellShape shape() const override { return CellShape::Triclinic; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
  const TriclinicVolume* parallelepiped() const override { return this; }
  TriclinicVolume* parallelepiped() override { return this; }

  bool is_inside(const Vec3& point) const override;
  std::vector<bool> is_inside(const Positions& points) const override;
  Vec3 get_equivalent_point(const Vec3& point, double boundary = 0.5) const override;
  Positions get_distance(const Positions& p1, const Positions& p2) const override;
  using CellInfo::get_distance;
  // Minimum-image difference p2 - p1 of one pair.
  Vec3 nearest_image(const Vec3& p1, const Vec3& p2) const;
  std::optional<double> cell_volume() const override { return volume; }
  const std::vector<Segment>& cell_edges() const override { return edges; }
  std::optional<Vec3> bounding_box() const override { return side_lengths; }

 protected:
  mutable std::optional<Mat3> vectors_;
};

class MonoclinicVolume : public TriclinicVolume {
 public:
  MonoclinicVolume(double a, double b, double c, double beta);
  explicit MonoclinicVolume(const LatticeVectors& vectors);
  CellShape shape() const override { return CellShape::Monoclinic; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
};

class OrthorhombicVolume : public TriclinicVolume {
 public:
  OrthorhombicVolume(double a, double b, double c);
  explicit OrthorhombicVolume(const LatticeVectors& vectors);
  CellShape shape() const override { return CellShape::Orthorhombic; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
};

class TetragonalVolume : public TriclinicVolume {
 public:
  TetragonalVolume(double a, double c);
  explicit TetragonalVolume(const LatticeVectors& vectors);
  CellShape shape() const override { return CellShape::Tetragonal; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
};

class RhombohedralVolume : public TriclinicVolume {
 public:
  RhombohedralVolume(double a, double alpha);
  explicit RhombohedralVolume(const LatticeVectors& vectors);
  CellShape shape() const override { return CellShape::Rhombohedral; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
};

class CubicVolume : public TriclinicVolume {
 public:
  explicit CubicVolume(double a);
  explicit CubicVolume(const LatticeVectors& vectors);
  CellShape shape() const override { return CellShape::Cubic; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
};

// Hexagonal prism centred at the origin: six side faces of width a, height c along z.
class HexagonalVolume : public CellInfo {
 public:
  HexagonalVolume(double a, double c);

  double a = 0, c = 0;
  double gamma = 0;  // pi/3
  std::array<Vec3, 3> translation_vectors;
  Vec3 side_lengths;
  double volume = 0;
  std::vector<Segment> edges;  // 18 segments

  // The hexagonal wrap of a set of points (rows), each direction once.
  Positions wrap(const Positions& points) const;
  Vec3 wrap(const Vec3& point) const;

  CellShape shape() const override { return CellShape::Hexagonal; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override;
  std::string description() const override;
  const HexagonalVolume* hexagonal() const override { return this; }

  bool is_inside(const Vec3& point) const override;
  std::vector<bool> is_inside(const Positions& points) const override;
  Vec3 get_equivalent_point(const Vec3& point, double boundary = 0.5) const override;
  Positions get_distance(const Positions& p1, const Positions& p2) const override;
  using CellInfo::get_distance;
  // Minimum-image difference p2 - p1 of one pair.
  Vec3 nearest_image(const Vec3& p1, const Vec3& p2) const;
  std::optional<double> cell_volume() const override { return volume; }
  const std::vector<Segment>& cell_edges() const override { return edges; }
  std::optional<Vec3> bounding_box() const override { return side_lengths; }
};

// No cell: a non-periodic structure.
class NonVolume : public CellInfo {
 public:
  NonVolume() { periodic = false; }
  CellShape shape() const override { return CellShape::None; }
  std::shared_ptr<CellInfo> clone() const override;
  std::string to_string() const override { return "NON"; }
  std::string description() const override { return "NON"; }
};

// A parsed cell string: the cell, or null and why the text describes none.
struct CellParse {
  CellPtr cell;
  std::string problem;
};

struct Volume {
  // Keywords accepted besides "NON", in this order.
  static constexpr std::array<std::string_view, 7> VOLUME_TYPES{"HEX", "CUB", "ORT", "MON", "TET", "TRI", "RHO"};
  // Parses a cell string; never throws. On failure prints
  // "Not found volume type : volumes.fromstring" and returns null.
  static CellPtr fromstring(std::string_view text);
  // The same without printing, with the reason of a failure.
  static CellParse parse(std::string_view text);
};

// What a cell and the positions in it may measure. Far beyond max_coordinate a
// double keeps too few decimals of an Angstrom to wrap a position into a cell
// (at 1e16 not even one), and the angle form of a cell clears matrix entries
// below 1e-6, so no longer edge could be built; cells flatter than
// min_volume_factor (V of the angle form) or with edges below min_cell_edge
// describe no usable volume.
inline constexpr double max_coordinate = 1e6;  // Angstrom
inline constexpr double min_cell_edge = 1e-3;  // Angstrom
inline constexpr double min_volume_factor = 1e-6;

// Why a lattice (vectors as columns) cannot make a cell; absent when it can.
std::optional<std::string> lattice_problem(const Mat3& lattice);
// The same for edge lengths and angles in radians.
std::optional<std::string> cell_parameters_problem(double a, double b, double c, double alpha, double beta,
                                                   double gamma);

// (a, b, c, alpha, beta, gamma), angles in degrees, from a fractional-to-Cartesian
// matrix whose columns are the cell vectors (a along x, b in the xy plane).
std::array<double, 6> matrix2lattice(const Mat3& m);

}  // namespace vitrel::core
