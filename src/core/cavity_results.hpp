#pragma once
// Records of one frame's cavity results: domains (connected empty regions of the
// discretized cell) and cavities (merged domains, surface- or centre-based), with
// volumes, surface areas, triangle meshes and gyration-tensor shape parameters,
// their HDF5 group layout and their text exports.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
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
