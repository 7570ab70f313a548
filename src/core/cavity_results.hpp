#pragma once
// Records of one frame's cavity results: domains (connected empty regions of the
// discretized cell) and cavities (merged domains, surface- or centre-based), with
// volumes, surface areas, triangle meshes and gyration-tensor shape parameters,
// their HDF5 group layout and their text exports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cell.hpp"
#include "core/hdf5.hpp"
#include "util/date_time.hpp"

namespace vitrel::core {

// One object's surface: 2 x T x 3 x 3 doubles (plane 0 the vertices of the T
// triangles, plane 1 the matching vertex normals), row-major.
struct TriangleMesh {
  std::vector<double> values;
  std::size_t triangle_count() const { return values.size() / 18; }
};

// How the atoms were put on the cavity grid. `grid`: centres moved to the
// nearest grid point and radii rounded to whole steps; `exact`: every point
// judged by its distance to the true centres with the true radii.
enum class Spheres { grid, exact };
const char* to_string(Spheres spheres);
// "grid" or "exact"; absent for anything else.
std::optional<Spheres> parse_spheres(std::string_view text);

// What the grid of a record was: kept as attributes of its group. Records
// written before the mode was kept read as `grid` with no step or radii.
struct SphereGrid {
  std::optional<Spheres> spheres;  // absent: not recorded, which means grid
  Spheres mode() const { return spheres.value_or(Spheres::grid); }
  std::optional<double> step_length;                    // Angstrom
  std::vector<std::pair<std::string, double>> radii;   // per element: the radius the points were judged by
};
// "Si=2.8225806451612905, O=..." and back (absent when malformed).
std::string radii_text(const std::vector<std::pair<std::string, double>>& radii);
std::optional<std::vector<std::pair<std::string, double>>> parse_radii_text(std::string_view text);

// Fields shared by domains and cavities. Gyration fields are absent when they
// were not computed (stored as a scalar NaN in the file).
class CavitiesBase {
 public:
  CavitiesBase() = default;
  virtual ~CavitiesBase() = default;
  // Records hold large triangle meshes: moves must not copy them.
  CavitiesBase(const CavitiesBase&) = default;
  CavitiesBase(CavitiesBase&&) noexcept = default;
  CavitiesBase& operator=(const CavitiesBase&) = default;
  CavitiesBase& operator=(CavitiesBase&&) noexcept = default;

  util::DateTime timestamp = util::DateTime::now();
  int number = 0;
  std::vector<double> volumes;
  std::vector<double> surface_areas;
  std::vector<TriangleMesh> triangles;
  std::optional<Positions> mass_centers;
  std::optional<std::vector<double>> squared_gyration_radii;
  std::optional<std::vector<double>> asphericities;
  std::optional<std::vector<double>> acylindricities;
  std::optional<std::vector<double>> anisotropies;
  std::optional<std::vector<double>> characteristic_radii;
  std::vector<std::int32_t> cyclic_area_indices;
  SphereGrid sphere_grid;

  // Writes the attributes and datasets into `group`; with overwrite false an
  // existing dataset is kept (see writedataset).
  virtual void tohdf(h5::Group& group, bool overwrite = true) const;
  // Names of the text files written.
  virtual std::vector<std::string> totxt(std::string_view name_pattern) const = 0;

 protected:
  // Without triangles the meshes stay empty (reading them is most of the cost).
  void read_base(const h5::Group& group, bool with_triangles = true);
  std::vector<std::string> write_gyration_txt(std::string_view name_pattern) const;
  std::vector<std::string> write_size_txt(std::string_view name_pattern) const;  // areas, volumes, ratios
};

class Domains : public CavitiesBase {
 public:
  Domains() = default;
  explicit Domains(const h5::Group& group, bool with_triangles = true);  // requires `centers`

  std::vector<std::array<std::int32_t, 3>> centers;  // discrete grid points
  std::optional<Positions> continuous_centers;       // only for freshly computed records
  std::vector<std::int64_t> critical_domains;

  void tohdf(h5::Group& group, bool overwrite = true) const override;
  // Fails after the first three files when the continuous centres are unknown.
  std::vector<std::string> totxt(std::string_view name_pattern) const override;
};

class Cavities : public CavitiesBase {
 public:
  Cavities() = default;
  explicit Cavities(const h5::Group& group, bool with_triangles = true);

  std::vector<std::vector<std::int32_t>> multicavities;  // member domains per cavity

  void tohdf(h5::Group& group, bool overwrite = true) const override;
  std::vector<std::string> totxt(std::string_view name_pattern) const override;
};

// Writes a dataset unless `name` exists: then it is replaced when `overwrite`
// is set, else nothing is written and false is returned.
template <typename Write>
bool writedataset(h5::Group& group, const std::string& name, bool overwrite, Write&& write) {
  if (group.has(name)) {
    if (!overwrite) return false;
    group.remove(name);
  }
  write(group, name);
  return true;
}

}  // namespace vitrel::core
