#pragma once
// Records of one frame's cavity results: domains (connected empty regions of the
// discretized cell) and cavities (merged domains, surface- or centre-based), with
// volumes, surface areas, triangle meshes and gyration-tensor shape parameters,
// their HDF5 group layout and their text exports.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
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

// Meshes left in the results file when a record was read without them: each is
// read when first asked for and then kept, so reopening a large file reads only
// what is shown. Copies of a record share them.
class StoredMeshes {
 public:
  // Reads the meshes of the given indices, in that order (one file open for all).
  using Reader = std::function<std::vector<TriangleMesh>(const std::vector<std::size_t>&)>;
  // `value_counts`: the doubles of each mesh, known without reading it.
  StoredMeshes(std::vector<std::size_t> value_counts, Reader read)
      : read_(std::move(read)), value_counts_(std::move(value_counts)), meshes_(value_counts_.size()) {}
  std::size_t count() const { return meshes_.size(); }
  std::size_t value_count(std::size_t index) const { return value_counts_.at(index); }
  const Reader& reader() const { return read_; }
  // h5::Error (or what the reader throws) when the file no longer holds it.
  const TriangleMesh& get(std::size_t index) const;
  // Reads those of `indices` not read yet at once (drawing many meshes).
  void prefetch(const std::vector<std::size_t>& indices) const;
  std::size_t read_count() const;  // meshes read so far

 private:
  Reader read_;
  std::vector<std::size_t> value_counts_;
  mutable std::mutex mutex_;
  mutable std::vector<std::unique_ptr<TriangleMesh>> meshes_;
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
  SphereGrid sphere_grid;

  // Set instead of `triangles` when the record was read without its meshes.
  std::shared_ptr<const StoredMeshes> stored_meshes;

  // The meshes whether held or still in the file; use these, not `triangles`.
  std::size_t mesh_count() const { return stored_meshes ? stored_meshes->count() : triangles.size(); }
  const TriangleMesh& mesh(std::size_t index) const {
    return stored_meshes ? stored_meshes->get(index) : triangles.at(index);
  }
  std::size_t mesh_value_count(std::size_t index) const {
    return stored_meshes ? stored_meshes->value_count(index) : triangles.at(index).values.size();
  }
  // Reads those of `indices` still in the file at once; nothing when all are held.
  void prefetch_meshes(const std::vector<std::size_t>& indices) const {
    if (stored_meshes) stored_meshes->prefetch(indices);
  }
  // Every mesh (reads the ones still in the file).
  std::vector<TriangleMesh> all_meshes() const;

  // Writes the attributes and datasets into `group`; with overwrite false an
  // existing dataset is kept (see writedataset).
  virtual void tohdf(h5::Group& group, bool overwrite = true) const;
  // Names of the text files written.
  virtual std::vector<std::string> totxt(std::string_view name_pattern) const = 0;

 protected:
  // Without triangles the meshes stay in the file (reading them is most of the
  // cost): `stored_meshes` reads them from there when asked.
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
