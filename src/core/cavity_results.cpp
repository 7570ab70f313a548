/*
 * Turns the cavity and domain results into HDF5 groups and numbered text files, and reads the
 * groups back. The base class handles what both result kinds share, and the derived constructors
 * and writers call it first, because the object count it restores fixes the shapes expected
 * afterwards. Triangle meshes are either held in memory or fetched on demand from the source file
 * through a cache guarded by a mutex. Values that were not computed travel as a scalar NaN
 * dataset, so the rank of a dataset tells them apart from a real, even empty, list. Indices are
 * 0-based in HDF5 and 1-based in the text files.
 */
#include "core/cavity_results.hpp"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "util/number_text.hpp"

namespace vitrel::core {

namespace {

// Marker written as a scalar dataset in place of a value that was not computed.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Replaces every placeholder, so "out-{property}.txt" with "volumes" gives "out-volumes.txt". The
// search resumes behind the inserted text, so a property that itself contained the placeholder
// could not cause an endless loop. A pattern without the placeholder comes back unchanged, and
// then all properties share one file name.
std::string file_for(std::string_view pattern, std::string_view property) {
  std::string name(pattern);
  const std::string placeholder = "{property}";
  for (auto pos = name.find(placeholder); pos != std::string::npos; pos = name.find(placeholder, pos + property.size()))
    name.replace(pos, placeholder.size(), property);
  return name;
}

// Opening truncates an existing file of that name; a file that cannot be opened raises
// FileSystemError instead of losing the output silently.
std::ofstream open_text(const std::string& name) {
  std::ofstream out(name);
  if (!out) throw FileSystemError("Cannot write " + name);
  return out;
}

// One "{index} {value}" line per object, 1-based.
std::string write_values(std::string_view pattern, std::string_view property, const std::vector<double>& values) {
  const auto name = file_for(pattern, property);
  auto out = open_text(name);
  for (std::size_t i = 0; i < values.size(); ++i) out << (i + 1) << ' ' << util::repr_double(values[i]) << '\n';
  return name;
}

// Row i as "[x y z]". Only the centres of mass use this bracketed form; the domain centres are
// written as plain columns.
std::string vector_text(const Positions& rows, Eigen::Index i) {
  return "[" + util::repr_double(rows(i, 0)) + " " + util::repr_double(rows(i, 1)) + " " +
         util::repr_double(rows(i, 2)) + "]";
}

void write_doubles(h5::Group& g, const std::string& name, bool overwrite, const std::vector<double>& v) {
  writedataset(g, name, overwrite, [&](h5::Group& group, const std::string& n) {
    group.write(n, std::span<const double>(v), {v.size()});
  });
}

// A missing value becomes a scalar and a present one a one-dimensional dataset, even when it has
// length 0. read_optional relies on this difference in rank, so both must change together.
void write_optional(h5::Group& g, const std::string& name, bool overwrite,
                    const std::optional<std::vector<double>>& v) {
  writedataset(g, name, overwrite, [&](h5::Group& group, const std::string& n) {
    if (v) group.write(n, std::span<const double>(*v), {v->size()});
    else group.write_scalar(n, nan);
  });
}

// A scalar NaN (or an absent dataset) means "not computed"; otherwise one value
// per object (`count`, or any number when absent).
std::optional<std::vector<double>> read_optional(const h5::Group& g, const std::string& name,
                                                 std::optional<hsize_t> count) {
  if (!g.has(name)) return std::nullopt;
  // An empty dimension list means a scalar. Its value is not compared with NaN: being a scalar is
  // enough to count as "not computed".
  if (g.has_dataset(name) && g.dims(name).empty()) {
    // The result is dropped; the call only passes the scalar through the same reader as the real
    // data.
    h5::read_floats(g, name, {});
    return std::nullopt;
  }
  return h5::read_floats(g, name, {count.value_or(h5::any)});
}

std::string where(const h5::Group& g, const std::string& name) { return "'" + g.path() + "/" + name + "'"; }

// The first H5Fget_name call, without a buffer, returns the length excluding the terminating zero;
// the second fills the string. The size passed is one larger because HDF5 counts the terminator,
// which lands on the string's own one.
std::string file_name_of(const h5::Group& group) {
  const ssize_t length = H5Fget_name(group.id(), nullptr, 0);
  if (length < 0) throw h5::Error("HDF5: cannot get the file name of '" + group.path() + "'");
  std::string name(static_cast<std::size_t>(length), '\0');
  H5Fget_name(group.id(), name.data(), name.size() + 1);
  return std::filesystem::absolute(name).string();  // read later, perhaps from another working directory
}

// The shape is 2 x triangles x 3 x 3, with the number of triangles left open; the values stay in
// one flat array.
TriangleMesh read_mesh(const h5::Group& group, int index) {
  return TriangleMesh{h5::read_floats(group, fmt::format("triangles{}", index), {2, h5::any, 3, 3})};
}

}  // namespace

const char* to_string(Spheres spheres) { return spheres == Spheres::exact ? "exact" : "grid"; }

// Inverse of to_string. Any other text gives nullopt, which read_base turns into an error.
std::optional<Spheres> parse_spheres(std::string_view text) {
  if (text == "grid") return Spheres::grid;
  if (text == "exact") return Spheres::exact;
  return std::nullopt;
}

// Gives for example "Si=1.5, O=0.5", in the order of the list. parse_radii_text splits at the same
// ", " and "=", so the two must stay in step.
std::string radii_text(const std::vector<std::pair<std::string, double>>& radii) {
  std::string text;
  for (const auto& [symbol, r] : radii) text += (text.empty() ? "" : ", ") + symbol + "=" + util::repr_double(r);
  return text;
}

// Reads "Si=1.5, O=0.5" item by item: the text is cut at ", ", then each item at its first "=".
// One bad item rejects the whole text: no "=", an empty symbol, or a value that is not a finite
// number above zero. Empty text is valid and gives an empty list, not nullopt.
std::optional<std::vector<std::pair<std::string, double>>> parse_radii_text(std::string_view text) {
  std::vector<std::pair<std::string, double>> radii;
  while (!text.empty()) {
    const auto end = text.find(", ");
    const std::string_view item = text.substr(0, end);
    const auto at = item.find('=');
    if (at == std::string_view::npos || at == 0) return std::nullopt;
    const auto value = util::parse_double(std::string(item.substr(at + 1)));
    // Written as a negated comparison so that NaN fails as well.
    if (!value || !(*value > 0) || !std::isfinite(*value)) return std::nullopt;
    radii.emplace_back(std::string(item.substr(0, at)), *value);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 2);
  }
  return radii;
}

// Reads the mesh on first use and keeps it. The lock is held during the read, so two threads
// asking for the same mesh cause one read. If the read throws, the slot stays empty and the next
// call tries again. An index past the end throws std::out_of_range.
const TriangleMesh& StoredMeshes::get(std::size_t index) const {
  std::lock_guard guard(mutex_);
  auto& slot = meshes_.at(index);
  // Each mesh lives in its own heap object, so the returned reference stays valid while other
  // slots are filled.
  if (!slot) slot = std::make_unique<TriangleMesh>(std::move(read_({index}).at(0)));
  return *slot;
}

// Fetches all meshes not yet loaded with a single read_ call, which for meshes from a file means
// opening it once instead of once per mesh. Unlike get, it ignores indices past the end.
void StoredMeshes::prefetch(const std::vector<std::size_t>& indices) const {
  std::lock_guard guard(mutex_);
  std::vector<std::size_t> missing;
  for (const auto index : indices)
    if (index < meshes_.size() && !meshes_[index]) missing.push_back(index);
  if (missing.empty()) return;
  // read_ has to return the meshes in the order of the indices it was given, as they are matched
  // by position.
  auto meshes = read_(missing);
  for (std::size_t k = 0; k < missing.size(); ++k)
    meshes_[missing[k]] = std::make_unique<TriangleMesh>(std::move(meshes.at(k)));
}

std::size_t StoredMeshes::read_count() const {
  std::lock_guard guard(mutex_);
  return static_cast<std::size_t>(std::count_if(meshes_.begin(), meshes_.end(), [](const auto& m) { return !!m; }));
}

// Returns copies. Stored meshes are prefetched together first, so that the loop does not trigger
// one file access per mesh.
std::vector<TriangleMesh> CavitiesBase::all_meshes() const {
  if (!stored_meshes) return triangles;
  std::vector<std::size_t> every(mesh_count());
  for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
  prefetch_meshes(every);
  std::vector<TriangleMesh> meshes;
  meshes.reserve(mesh_count());
  for (std::size_t i = 0; i < mesh_count(); ++i) meshes.push_back(mesh(i));
  return meshes;
}

void CavitiesBase::tohdf(h5::Group& group, bool overwrite) const {
  // Loading all meshes before the first write means that an unreadable source file throws while
  // the target group is still untouched.
  if (stored_meshes) {
    std::vector<std::size_t> every(mesh_count());
    for (std::size_t i = 0; i < every.size(); ++i) every[i] = i;
    prefetch_meshes(every);
  }
  group.set_attribute("timestamp", timestamp.isoformat(' '));
  group.set_attribute("number", static_cast<std::int64_t>(number));
  // Unknown grid settings are left out rather than written as a default; read_base then leaves
  // them unset.
  if (sphere_grid.spheres) group.set_attribute("spheres", std::string(to_string(*sphere_grid.spheres)));
  if (sphere_grid.step_length) group.set_attribute("step_length", *sphere_grid.step_length);
  if (!sphere_grid.radii.empty()) group.set_attribute("grid_radii", radii_text(sphere_grid.radii));
  write_doubles(group, "volumes", overwrite, volumes);
  write_doubles(group, "surface_areas", overwrite, surface_areas);
  for (std::size_t i = 0; i < mesh_count(); ++i) {
    writedataset(group, fmt::format("triangles{}", i), overwrite, [&](h5::Group& g, const std::string& n) {
      const auto& m = mesh(i);
      g.write(n, std::span<const double>(m.values), {2, m.triangle_count(), 3, 3});
    });
  }
  writedataset(group, "mass_centers", overwrite, [&](h5::Group& g, const std::string& n) {
    if (mass_centers)
      g.write(n, std::span<const double>(mass_centers->data(), mass_centers->size()),
              {static_cast<hsize_t>(mass_centers->rows()), 3});
    else g.write_scalar(n, nan);
  });
  write_optional(group, "squared_gyration_radii", overwrite, squared_gyration_radii);
  write_optional(group, "asphericities", overwrite, asphericities);
  write_optional(group, "acylindricities", overwrite, acylindricities);
  write_optional(group, "anisotropies", overwrite, anisotropies);
  write_optional(group, "characteristic_radii", overwrite, characteristic_radii);
  // An empty list still produces a dataset, of length 0.
  writedataset(group, "cyclic_area_indices", overwrite, [&](h5::Group& g, const std::string& n) {
    if (cyclic_area_indices.empty()) g.write(n, std::span<const double>(), {0});
    else g.write(n, std::span<const std::int32_t>(cyclic_area_indices), {cyclic_area_indices.size()});
  });
}

// Restores the shared part of a result. The attribute "number" is read before the datasets because
// it gives their expected length; the derived constructors use it in the same way after this call.
void CavitiesBase::read_base(const h5::Group& group, bool with_triangles) {
  if (group.has_attribute("timestamp")) {
    // A timestamp that cannot be parsed leaves the member as it was and is not an error.
    if (auto t = util::parse_date_time(group.string_attribute("timestamp"))) timestamp = *t;
  }
  // Kept since the exact mode exists; a value that cannot be read is no record.
  sphere_grid = SphereGrid{};
  // An absent attribute leaves the setting unset, while a present one with an unknown value
  // throws; the same holds for the two attributes below.
  if (group.has_attribute("spheres")) {
    const auto spheres = parse_spheres(group.string_attribute("spheres"));
    if (!spheres)
      throw h5::Error(fmt::format("HDF5: the attribute 'spheres' of '{}' is neither 'grid' nor 'exact'", group.path()));
    sphere_grid.spheres = *spheres;
  }
  if (group.has_attribute("step_length")) {
    const double step = group.double_attribute("step_length");
    if (!(step > 0) || !std::isfinite(step))
      throw h5::Error(fmt::format("HDF5: the attribute 'step_length' of '{}' is not a length", group.path()));
    sphere_grid.step_length = step;
  }
  if (group.has_attribute("grid_radii")) {
    auto radii = parse_radii_text(group.string_attribute("grid_radii"));
    if (!radii)
      throw h5::Error(fmt::format("HDF5: the attribute 'grid_radii' of '{}' is not a list of radii", group.path()));
    sphere_grid.radii = std::move(*radii);
  }
  const std::int64_t count = group.integer_attribute("number");
  // Checked while still 64 bits wide: a count such as 3000000000 would not fit the int it is
  // narrowed to.
  h5::check_range(count, 0, INT32_MAX, "the attribute 'number' of '" + group.path() + "'");
  number = static_cast<int>(count);
  const hsize_t n = static_cast<hsize_t>(number);
  volumes = h5::read_floats(group, "volumes", {n});
  surface_areas = h5::read_floats(group, "surface_areas", {n});
  // A damaged value that still has the right shape must not be shown or saved again.
  for (const auto* values : {&volumes, &surface_areas})
    for (const double v : *values)
      if (!(v >= 0) || !std::isfinite(v))
        throw h5::Error(fmt::format("HDF5: {} holds {}, not a volume or area",
                                    where(group, values == &volumes ? "volumes" : "surface_areas"), v));
  // Both mesh sources are cleared first, so at most one of them is filled afterwards; the writers
  // above pick the source by testing stored_meshes.
  triangles.clear();
  stored_meshes.reset();
  if (with_triangles) {
    // Stops at the first gap: with triangles0, triangles1 and triangles3 present, two meshes are
    // read, even if number is 4.
    for (int i = 0; i < number && group.has(fmt::format("triangles{}", i)); ++i) triangles.push_back(read_mesh(group, i));
  } else {
    // The shapes are checked now, so that what is shown later is what the file
    // was found to hold; the values are read when a mesh is first asked for.
    std::vector<std::size_t> sizes;
    for (int i = 0; i < number; ++i) {
      const auto name = fmt::format("triangles{}", i);
      if (!group.has(name)) break;
      // Integers are read as doubles, as by read_floats.
      const bool integers = group.has_dataset(name) && group.kind(name) == h5::ElementKind::Integer;
      const auto dims = h5::expect(group, name, integers ? h5::ElementKind::Integer : h5::ElementKind::Float,
                                   {2, h5::any, 3, 3});
      // Number of doubles in the mesh: 2 x triangles x 3 x 3, so 100 triangles give 1800.
      sizes.push_back(static_cast<std::size_t>(18 * dims[1]));
    }
    // The reader captures the absolute file name and the group path, not the group itself, because
    // it may run long after the group was closed. Each call opens the file again read-only.
    // Without any mesh in the group stored_meshes stays null.
    if (!sizes.empty())
      stored_meshes = std::make_shared<StoredMeshes>(
          std::move(sizes), [file = file_name_of(group), path = group.path()](const std::vector<std::size_t>& indices) {
            std::vector<TriangleMesh> meshes;
            meshes.reserve(indices.size());
            // Remembers which mesh is being read for the error message. It starts at the first
            // requested one because opening the file can fail before the loop begins.
            std::size_t current = indices.empty() ? 0 : indices.front();
            try {
              const auto source = h5::File::open(file, h5::File::Mode::ReadOnly);
              const auto stored = source.root().open_group(path);
              for (const auto i : indices) {
                current = i;
                meshes.push_back(read_mesh(stored, static_cast<int>(i)));
              }
            } catch (const std::exception& e) {
              // Any standard exception is rethrown as h5::Error naming mesh, group and file, since
              // it surfaces far from the original load. The mesh number is 1-based here, as in the
              // text files.
              throw h5::Error(
                  fmt::format("Cannot read the mesh {} of '{}' from {}: {}", current + 1, path, file, e.what()));
            }
            return meshes;
          });
  }
  mass_centers.reset();
  if (group.has("mass_centers")) {
    // A scalar again stands for "not computed", so mass_centers stays empty.
    if (group.has_dataset("mass_centers") && group.dims("mass_centers").empty()) {
      h5::read_floats(group, "mass_centers", {});
    } else {
      const auto values = h5::read_floats(group, "mass_centers", {n, 3});
      Positions centres(static_cast<Eigen::Index>(n), 3);
      // The file holds x, y, z of one object after another; the plain copy relies on Positions
      // storing its rows in that same order, as does the write in tohdf.
      std::copy(values.begin(), values.end(), centres.data());
      mass_centers = std::move(centres);
    }
  }
  squared_gyration_radii = read_optional(group, "squared_gyration_radii", n);
  asphericities = read_optional(group, "asphericities", n);
  acylindricities = read_optional(group, "acylindricities", n);
  anisotropies = read_optional(group, "anisotropies", n);
  // No length is demanded here, unlike for the four fields above, which need one value per object.
  characteristic_radii = read_optional(group, "characteristic_radii", std::nullopt);
  cyclic_area_indices.clear();
  if (group.has("cyclic_area_indices")) {
    for (const auto index : h5::read_integers(group, "cyclic_area_indices", {h5::any})) {
      // Every index must name an object of this result; with number 0 the permitted range is
      // empty, so only an empty list fits.
      h5::check_range(index, 0, number - 1, "an object index in " + where(group, "cyclic_area_indices"));
      cyclic_area_indices.push_back(static_cast<std::int32_t>(index));
    }
  }
}

// Writes three files and returns their names in the order written. The ratio is area over volume,
// so area 6 and volume 2 give 3; it is computed here and not kept in the object.
std::vector<std::string> CavitiesBase::write_size_txt(std::string_view pattern) const {
  std::vector<std::string> names;
  names.push_back(write_values(pattern, "surface_areas", surface_areas));
  names.push_back(write_values(pattern, "volumes", volumes));
  std::vector<double> ratios(std::min(volumes.size(), surface_areas.size()));
  for (std::size_t i = 0; i < ratios.size(); ++i) ratios[i] = surface_areas[i] / volumes[i];
  names.push_back(write_values(pattern, "surface_area_to_volume_ratios", ratios));
  return names;
}

// Only quantities that were computed get a file, so the returned list can be shorter than six
// names or empty. Centres of mass with zero rows are skipped too.
std::vector<std::string> CavitiesBase::write_gyration_txt(std::string_view pattern) const {
  std::vector<std::string> names;
  if (mass_centers && mass_centers->rows() > 0) {
    const auto name = file_for(pattern, "centers_of_mass");
    auto out = open_text(name);
    for (Eigen::Index i = 0; i < mass_centers->rows(); ++i) out << (i + 1) << ' ' << vector_text(*mass_centers, i) << '\n';
    names.push_back(name);
  }
  const std::pair<const char*, const std::optional<std::vector<double>>*> fields[] = {
      {"squared_gyration_radii", &squared_gyration_radii},
      {"asphericities", &asphericities},
      {"acylindricities", &acylindricities},
      {"anisotropies", &anisotropies},
      {"characteristic_radii", &characteristic_radii},
  };
  for (const auto& [property, field] : fields)
    if (*field) names.push_back(write_values(pattern, property, **field));
  return names;
}

// Reads the grid points of the centres only. continuous_centers is not restored from the group, so
// it has to be set separately before totxt can be used.
Domains::Domains(const h5::Group& group, bool with_triangles) {
  read_base(group, with_triangles);
  const auto values = h5::read_integers(group, "centers", {static_cast<hsize_t>(number), 3});
  for (const auto v : values) h5::check_range(v, 0, INT32_MAX, "a grid point in " + where(group, "centers"));
  centers.resize(static_cast<std::size_t>(number));
  // The values are flat, three per domain: domain 2 takes entries 6, 7 and 8. The range check
  // above makes the casts to 32 bits lossless.
  for (std::size_t i = 0; i < centers.size(); ++i)
    centers[i] = {static_cast<std::int32_t>(values[3 * i]), static_cast<std::int32_t>(values[3 * i + 1]),
                  static_cast<std::int32_t>(values[3 * i + 2])};
}

void Domains::tohdf(h5::Group& group, bool overwrite) const {
  CavitiesBase::tohdf(group, overwrite);
  // The triples are flattened in domain order, the layout the constructor takes apart again.
  std::vector<std::int32_t> flat;
  flat.reserve(centers.size() * 3);
  for (const auto& c : centers) flat.insert(flat.end(), c.begin(), c.end());
  writedataset(group, "centers", overwrite, [&](h5::Group& g, const std::string& n) {
    g.write(n, std::span<const std::int32_t>(flat), {centers.size(), 3});
  });
}

std::vector<std::string> Domains::totxt(std::string_view pattern) const {
  auto names = write_size_txt(pattern);
  // The centres are exported in continuous space, which the stored grid points alone cannot give.
  // The size files have already been written when this throws.
  if (!continuous_centers)
    throw ValueError(
        "No discretization present -> can only access discrete domain centers, no conversion to continuous space "
        "possible.");
  const auto name = file_for(pattern, "centers");
  auto out = open_text(name);
  for (Eigen::Index i = 0; i < continuous_centers->rows(); ++i)
    out << (i + 1) << ' ' << util::repr_double((*continuous_centers)(i, 0)) << ' '
        << util::repr_double((*continuous_centers)(i, 1)) << ' ' << util::repr_double((*continuous_centers)(i, 2))
        << '\n';
  names.push_back(name);
  auto gyration = write_gyration_txt(pattern);
  names.insert(names.end(), gyration.begin(), gyration.end());
  return names;
}

// Each cavity has its own dataset of domain indices because the lists differ in length; every one
// of the number datasets is read, with no stop at a gap as for the meshes.
Cavities::Cavities(const h5::Group& group, bool with_triangles) {
  read_base(group, with_triangles);
  multicavities.clear();
  for (int i = 0; i < number; ++i) {
    const auto name = fmt::format("multicavities{}", i);
    std::vector<std::int32_t> members;
    for (const auto domain : h5::read_integers(group, name, {h5::any})) {
      // The number of domains is not known here, so the check covers only the sign and the 32-bit
      // range, not whether the domain exists.
      h5::check_range(domain, 0, INT32_MAX, "a domain index in " + where(group, name));
      members.push_back(static_cast<std::int32_t>(domain));
    }
    multicavities.push_back(std::move(members));
  }
}

void Cavities::tohdf(h5::Group& group, bool overwrite) const {
  CavitiesBase::tohdf(group, overwrite);
  for (std::size_t i = 0; i < multicavities.size(); ++i)
    writedataset(group, fmt::format("multicavities{}", i), overwrite, [&](h5::Group& g, const std::string& n) {
      g.write(n, std::span<const std::int32_t>(multicavities[i]), {multicavities[i].size()});
    });
}

// Writes the domain lists first, then the size and gyration files, and returns all names in that
// order.
std::vector<std::string> Cavities::totxt(std::string_view pattern) const {
  std::vector<std::string> names;
  const auto name = file_for(pattern, "domain_indices");
  {
    // The inner block closes this file before the next ones are written.
    auto out = open_text(name);
    for (std::size_t i = 0; i < multicavities.size(); ++i) {
      // Cavity and domain numbers are both shifted to 1-based: the first cavity with domains 0 and
      // 4 gives the line "1 1 5".
      out << (i + 1);
      for (auto domain : multicavities[i]) out << ' ' << (domain + 1);
      out << '\n';
    }
  }
  names.push_back(name);
  auto sizes = write_size_txt(pattern);
  names.insert(names.end(), sizes.begin(), sizes.end());
  auto gyration = write_gyration_txt(pattern);
  names.insert(names.end(), gyration.begin(), gyration.end());
  return names;
}

}  // namespace vitrel::core
