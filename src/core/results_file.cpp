#include "core/results_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/disk_space.hpp"
#include "core/errors.hpp"
#include "core/hdf5_layout.hpp"
#include "core/results_update.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"
#include "util/version.hpp"

namespace vitrel::core {

namespace {

constexpr const char* ring_group_names[] = {"rings_guttman", "rings_king", "rings_primitive"};

void write_atoms_group(h5::Group& root, const Atoms& atoms) {
  auto group = root.create_group("atoms");
  group.write("positions", std::span<const double>(atoms.positions.data(), atoms.positions.size()),
              {static_cast<hsize_t>(atoms.positions.rows()), 3});
  group.write("radii", std::span<const double>(atoms.radii()), {atoms.radii().size()});
  group.write("elements", atoms.elements, {atoms.elements.size()});
  const std::string cell = atoms.volume ? atoms.volume->to_string() : "NON";
  group.write("volume", std::vector<std::string>{cell}, {1});
  const Vec3 origin = atoms.volume ? atoms.volume->origin : Vec3::Zero();
  group.write("volume_origin", std::span<const double>(origin.data(), 3), {3});
  // Not every cell is centred; without its range a reloaded CIF structure would be
  // wrapped into the wrong cell.
  if (atoms.volume && atoms.volume->periodic) {
    const auto& range = atoms.volume->periodic_boundary;
    group.write("periodic_boundary", std::span<const double>(range.data(), 2), {2});
  }
}

void write_bond_lengths(h5::Group& atoms_group, const Atoms& atoms) {
  if (!atoms.bond_lengths) return;
  const auto rows = bond_length_rows(*atoms.bond_lengths);
  atoms_group.remove("bond_lengths");
  atoms_group.write("bond_lengths", rows, {atoms.bond_lengths->entries.size(), 3});
}

void write_original_data(h5::Group& root, const Atoms& atoms) {
  if (!atoms.original_file_data) return;
  auto group = root.create_group("original_data");
  group.write("file_name", std::vector<std::string>{atoms.original_file_data->file_name}, {1}, true);
  group.write("structure_text", std::vector<std::string>{atoms.original_file_data->structure_text.value_or("")}, {1},
              true);
}

void write_cavity_groups(h5::Group& root, const CavitySetting& setting, const Domains& domains,
                         const std::optional<Cavities>& surface, const std::optional<Cavities>& center,
                         bool overwrite) {
  root.remove("cavity_setting");
  auto setting_group = root.create_group("cavity_setting");
  setting_group.write_scalar("resolution", static_cast<std::int64_t>(setting.resolution));
  write_cutoff_radii(setting_group, "cutoff_radii", setting.cutoff_radii);
  root.remove("critical_domains");
  root.write("critical_domains", std::span<const std::int64_t>(domains.critical_domains),
             {domains.critical_domains.size()});
  root.remove("domains");
  auto domains_group = root.create_group("domains");
  domains.tohdf(domains_group, overwrite);
  root.remove("surface_cavities");
  root.remove("center_cavities");
  if (surface) {
    auto g = root.create_group("surface_cavities");
    surface->tohdf(g, overwrite);
  }
  if (center) {
    auto g = root.create_group("center_cavities");
    center->tohdf(g, overwrite);
  }
}

std::string first_text(const h5::Group& group, const std::string& name) {
  return h5::read_texts(group, name, {1}).front();
}

void require_finite(const std::vector<double>& values, const std::string& what) {
  for (const double v : values)
    if (!std::isfinite(v)) throw h5::Error("HDF5: " + what + " holds a value that is not a finite number");
}

std::shared_ptr<Atoms> read_atoms_group(const h5::Group& root) {
  const auto group = root.open_group("atoms");
  h5::Dims dims;
  auto coordinates = h5::read_floats(group, "positions", {h5::any, 3}, &dims);
  require_finite(coordinates, "'/atoms/positions'");
  const hsize_t n = dims[0];
  if (n > INT32_MAX) throw h5::Error(fmt::format("HDF5: '/atoms/positions' declares {} atoms", n));
  Positions positions(static_cast<Eigen::Index>(n), 3);
  std::copy(coordinates.begin(), coordinates.end(), positions.data());
  auto radii = h5::read_floats(group, "radii", {n});
  require_finite(radii, "'/atoms/radii'");
  auto elements = h5::read_texts(group, "elements", {n});
  const auto cell_string = first_text(group, "volume");

  CellPtr cell = Volume::fromstring(cell_string);
  if (!cell) throw h5::Error("HDF5: the cell string '" + cell_string + "' in '/atoms/volume' does not parse");
  if (group.has("volume_origin")) {
    const auto origin = h5::read_floats(group, "volume_origin", {3});
    require_finite(origin, "'/atoms/volume_origin'");
    cell->origin = Vec3(origin[0], origin[1], origin[2]);
  }
  if (group.has("periodic_boundary")) {
    const auto range = h5::read_floats(group, "periodic_boundary", {2});
    if (!(range[0] >= -1 && range[0] < range[1] && range[1] <= 1 && range[1] - range[0] == 1))
      throw h5::Error("HDF5: '/atoms/periodic_boundary' is not a unit range within -1 ... 1");
    cell->periodic_boundary = {range[0], range[1]};
  }
  auto atoms = std::make_shared<Atoms>(std::move(positions), RadiiInput(std::move(radii)), std::move(elements), cell);
  if (group.has("bond_lengths")) atoms->set_bond_lengths(read_bond_length_rows(group, "bond_lengths"));
  if (root.has("original_data")) {
    const auto original = root.open_group("original_data");
    atoms->original_file_data.emplace(first_text(original, "file_name"), first_text(original, "structure_text"));
  }
  return atoms;
}

CavitySetting read_cavity_setting(const h5::Group& root) {
  const auto group = root.open_group("cavity_setting");
  CavitySetting setting;
  const auto resolution = h5::read_integer_scalar(group, "resolution");
  h5::check_range(resolution, 1, INT32_MAX, "the resolution in '/cavity_setting/resolution'");
  setting.resolution = static_cast<int>(resolution);
  setting.cutoff_radii = read_cutoff_radii(group, "cutoff_radii");
  return setting;
}

void check_member_domains(const Cavities& cavities, int domains, const std::string& group) {
  for (std::size_t i = 0; i < cavities.multicavities.size(); ++i)
    for (const auto domain : cavities.multicavities[i])
      h5::check_range(domain, 0, domains - 1, fmt::format("a domain of cavity {} in '/{}'", i, group));
}

}  // namespace

std::filesystem::path results_path_for(const std::filesystem::path& structure_path) {
  auto path = structure_path;
  path.replace_extension(".hdf5");
  return path;
}

ResultsFile::ResultsFile(std::filesystem::path path_, Mode mode_, std::shared_ptr<Atoms> atoms_)
    : Results(path_.string(), 0, 0, std::move(atoms_)), path(std::move(path_)), mode(mode_) {
  if (mode == Mode::Read || mode == Mode::Append) read();
}

ResultsFile::~ResultsFile() {
  try {
    close();
  } catch (const std::exception& e) {
    util::messages::print_text("Could not write " + path.string() + "\nError: " + e.what(), true);
  }
}

void ResultsFile::close() {
  if (closed_) return;
  closed_ = true;
  if (mode == Mode::Write || mode == Mode::Append) write();
}

void ResultsFile::read() {
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    name = root.has("name") ? std::optional(first_text(root, "name")) : std::nullopt;
    version = root.has("version") ? std::optional(first_text(root, "version")) : std::nullopt;
    atoms = root.has("atoms") ? read_atoms_group(root) : nullptr;
    const bool any_rings = std::any_of(std::begin(ring_group_names), std::end(ring_group_names),
                                       [&](const char* group) { return root.has(group); });
    if (any_rings && !atoms) throw h5::Error("HDF5: rings are stored without the atoms they refer to");
    const int atom_count = atoms ? atoms->number : 0;
    rings_guttman = read_ring_indexes(root, "rings_guttman", atom_count);
    rings_king = read_ring_indexes(root, "rings_king", atom_count);
    rings_primitive = read_ring_indexes(root, "rings_primitive", atom_count);

    domains.reset();
    surface_cavities.reset();
    center_cavities.reset();
    cavity_setting.reset();
    const bool any_cavities = root.has("surface_cavities") || root.has("center_cavities");
    if (any_cavities && !root.has("domains")) throw h5::Error("HDF5: cavities without domains");
    if (root.has("domains")) {
      if (!root.has("cavity_setting")) throw h5::Error("HDF5: domains without 'cavity_setting'");
      domains.emplace(root.open_group("domains"));
      if (root.has("critical_domains")) {
        domains->critical_domains = h5::read_integers(root, "critical_domains", {h5::any});
        for (const auto index : domains->critical_domains)
          h5::check_range(index, 0, domains->number - 1, "a domain index in '/critical_domains'");
      }
      cavity_setting = read_cavity_setting(root);
      resolution = cavity_setting->resolution;
    }
    for (const char* group : {"surface_cavities", "center_cavities"}) {
      if (!root.has(group)) continue;
      auto& record = std::string_view(group) == "surface_cavities" ? surface_cavities : center_cavities;
      record.emplace(root.open_group(group));
      check_member_domains(*record, domains->number, group);
    }
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

UpdateOutcome ResultsFile::write(bool overwrite) {
  // Measured from the records: the meshes are too large to write into memory first.
  UpdateOptions options;
  options.content_bytes = 8 * stored_group_bytes + (atoms ? stored_bytes(*atoms) : 0) +
                          (domains ? stored_bytes(*domains) : 0) +
                          (surface_cavities ? stored_bytes(*surface_cavities) : 0) +
                          (center_cavities ? stored_bytes(*center_cavities) : 0);
  for (const auto* rings : {&rings_guttman, &rings_king, &rings_primitive})
    if (*rings)
      for (const auto& ring : **rings) *options.content_bytes += 8 * ring.size() + 8;
  return update_results_file(path, atoms.get(), {}, false, [&](h5::File& file) {
    auto& root = file.root();
    if (atoms) {
      write_structure_part(root, *atoms);
    } else {
      root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
      root.write("version", std::vector<std::string>{vitrel::version}, {1});
    }
    const std::optional<std::vector<RingIndices>>* ring_lists[] = {&rings_guttman, &rings_king, &rings_primitive};
    for (int k = 0; k < 3; ++k)
      if (*ring_lists[k]) write_ring_indexes(root, ring_group_names[k], **ring_lists[k]);
    if (domains) {
      const CavitySetting setting = cavity_setting.value_or(CavitySetting{resolution, {}});
      resolution = setting.resolution;
      write_cavity_groups(root, setting, *domains, surface_cavities, center_cavities, overwrite);
    }
  }, options);
}

void write_structure_part(h5::Group& root, const Atoms& atoms) {
  for (const char* member : {"name", "version", "atoms", "original_data"}) root.remove(member);
  root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
  root.write("version", std::vector<std::string>{vitrel::version}, {1});
  write_atoms_group(root, atoms);
  write_original_data(root, atoms);
  auto atoms_group = root.open_group("atoms");
  write_bond_lengths(atoms_group, atoms);
}

UpdateOutcome create_results_file(const std::filesystem::path& path, const Atoms& atoms) {
  return update_results_file(path, &atoms, {}, true, nullptr);
}

UpdateOutcome replace_group(const std::filesystem::path& path, const Atoms& atoms, const std::string& name,
                            const std::function<void(h5::Group& group)>& write) {
  return update_results_file(path, &atoms, {name}, true, [&](h5::File& file) {
    file.root().remove(name);
    auto group = file.root().create_group(name);
    write(group);
  });
}

UpdateOutcome replace_bond_lengths(const std::filesystem::path& path, const Atoms& atoms) {
  return update_results_file(path, &atoms, {"atoms/bond_lengths"}, true, [&](h5::File& file) {
    auto group = file.root().require_group("atoms");
    write_bond_lengths(group, atoms);
  });
}

UpdateOutcome replace_rings(const std::filesystem::path& path, const Atoms& atoms, const std::string& group_name,
                            const std::vector<RingIndices>& rings) {
  for (const auto& ring : rings)
    for (const int index : ring)
      if (index < 0 || index >= atoms.number)
        throw ValueError(fmt::format("Ring atom {} is not an atom of the structure.", index));
  return update_results_file(path, &atoms, {group_name}, true,
                             [&](h5::File& file) { write_ring_indexes(file.root(), group_name, rings); });
}

UpdateOutcome replace_ring_groups(const std::filesystem::path& path, const Atoms& atoms,
                                  const std::vector<std::pair<std::string, std::vector<RingIndices>>>& groups) {
  std::vector<std::string> replaced;
  if (atoms.bond_lengths) replaced.push_back("atoms/bond_lengths");
  for (const auto& [name, rings] : groups) {
    for (const auto& ring : rings)
      for (const int index : ring)
        if (index < 0 || index >= atoms.number)
          throw ValueError(fmt::format("Ring atom {} is not an atom of the structure.", index));
    replaced.push_back(name);
  }
  return update_results_file(path, &atoms, replaced, true, [&](h5::File& file) {
    if (atoms.bond_lengths) {
      auto group = file.root().require_group("atoms");
      write_bond_lengths(group, atoms);
    }
    for (const auto& [name, rings] : groups) write_ring_indexes(file.root(), name, rings);
  });
}

UpdateOutcome replace_cavities(const std::filesystem::path& path, const Atoms& atoms, const CavitySetting& setting,
                               const Domains& domains, const std::optional<Cavities>& surface_cavities,
                               const std::optional<Cavities>& center_cavities) {
  UpdateOptions options;  // meshes: too large to measure by writing them into memory
  options.content_bytes = 4 * stored_group_bytes + stored_bytes(atoms) + stored_bytes(domains) +
                          (surface_cavities ? stored_bytes(*surface_cavities) : 0) +
                          (center_cavities ? stored_bytes(*center_cavities) : 0);
  return update_results_file(
      path, &atoms, {"cavity_setting", "critical_domains", "domains", "surface_cavities", "center_cavities"}, true,
      [&](h5::File& file) {
        write_cavity_groups(file.root(), setting, domains, surface_cavities, center_cavities, true);
      },
      options);
}

void write_ring_indexes(h5::Group& root, const std::string& group_name, const std::vector<RingIndices>& rings) {
  root.remove(group_name);
  auto group = root.create_group(group_name);
  std::size_t longest = 0;
  for (const auto& ring : rings) longest = std::max(longest, ring.size());
  if (rings.empty()) {
    group.write("indexes", std::span<const double>(), {0});
    return;
  }
  std::vector<std::int64_t> table(rings.size() * longest, -1);
  for (std::size_t r = 0; r < rings.size(); ++r)
    std::copy(rings[r].begin(), rings[r].end(), table.begin() + static_cast<std::ptrdiff_t>(r * longest));
  group.write("indexes", std::span<const std::int64_t>(table), {rings.size(), longest});
}

std::optional<std::vector<RingIndices>> read_ring_indexes(const h5::Group& root, const std::string& group_name,
                                                          int atom_count) {
  if (!root.has(group_name)) return std::nullopt;
  const auto group = root.open_group(group_name);
  const std::string where = "'/" + group_name + "/indexes'";
  // An empty list is stored as a flat empty f64 dataset.
  if (group.has_dataset("indexes") && group.kind("indexes") == h5::ElementKind::Float &&
      group.dims("indexes") == h5::Dims{0})
    return std::vector<RingIndices>{};
  h5::Dims dims;
  const auto table = h5::read_integers(group, "indexes", {h5::any, h5::any}, &dims);
  const std::size_t rows = dims[0], columns = dims[1];
  // Zero columns hold no values, so the row count is not bounded by the file's size.
  if (rows > 0 && columns < 3)
    throw h5::Error(fmt::format("HDF5: the rings in {} have {} columns, fewer than three atoms", where, columns));
  std::vector<RingIndices> rings;
  rings.reserve(rows);
  for (std::size_t r = 0; r < rows; ++r) {
    RingIndices ring;
    const auto* row = table.data() + r * columns;
    std::size_t c = 0;
    for (; c < columns && row[c] != -1; ++c) {
      if (row[c] < 0 || row[c] >= atom_count)
        throw h5::Error(fmt::format("HDF5: ring {} in {} holds the atom index {}, outside the {} atoms", r, where,
                                    row[c], atom_count));
      ring.push_back(static_cast<int>(row[c]));
    }
    for (; c < columns; ++c)
      if (row[c] != -1)
        throw h5::Error(fmt::format("HDF5: ring {} in {} continues after its -1 padding", r, where));
    if (ring.size() < 3) throw h5::Error(fmt::format("HDF5: ring {} in {} has fewer than three atoms", r, where));
    rings.push_back(std::move(ring));
  }
  return rings;
}

void write_cutoff_radii(h5::Group& group, const std::string& name, const CutoffRadiiSetting& radii) {
  if (std::holds_alternative<std::monostate>(radii)) {
    group.write_scalar(name, std::int64_t{-1});
  } else if (const auto* value = std::get_if<double>(&radii)) {
    group.write_scalar(name, *value);
  } else {
    const auto& map = std::get<std::map<std::string, double>>(radii);
    std::vector<std::string> rows;
    for (const auto& [symbol, radius] : map) {
      rows.push_back(symbol);
      rows.push_back(util::repr_double(radius));
    }
    group.write(name, rows, {map.size(), 2});
  }
}

CutoffRadiiSetting read_cutoff_radii(const h5::Group& group, const std::string& name) {
  const std::string where = "'" + group.path() + "/" + name + "'";
  if (group.has_dataset(name) && group.kind(name) == h5::ElementKind::String) {
    const auto rows = h5::read_texts(group, name, {h5::any, 2});
    std::map<std::string, double> map;
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
      const auto radius = util::parse_double(rows[i + 1]);
      if (!radius || !std::isfinite(*radius))
        throw h5::Error("HDF5: a cutoff radius in " + where + " is not a number: " + rows[i + 1]);
      map[rows[i]] = *radius;
    }
    return map;
  }
  const double value = h5::read_float_scalar(group, name);
  if (value == -1) return std::monostate{};
  if (!std::isfinite(value)) throw h5::Error("HDF5: the cutoff radius in " + where + " is not a finite number");
  return value;
}

}  // namespace vitrel::core
