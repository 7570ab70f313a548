#include "core/results_file.hpp"

#include <iostream>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/errors.hpp"
#include "util/logger.hpp"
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

std::string first_text(const h5::Group& root, const std::string& name) {
  auto values = root.read_strings(name).data;
  if (values.empty()) throw h5::Error("HDF5: '" + name + "' is empty");
  return values.front();
}

std::shared_ptr<Atoms> read_atoms_group(const h5::Group& root) {
  const auto group = root.open_group("atoms");
  const auto positions_array = group.read_f64("positions");
  if (positions_array.dims.size() != 2 || positions_array.dims[1] != 3)
    throw h5::Error("HDF5: atom positions are not an (N, 3) array");
  Positions positions(static_cast<Eigen::Index>(positions_array.dims[0]), 3);
  std::copy(positions_array.data.begin(), positions_array.data.end(), positions.data());
  auto radii = group.read_f64("radii").data;
  auto elements = group.read_strings("elements").data;
  if (radii.size() != static_cast<std::size_t>(positions.rows()) ||
      elements.size() != static_cast<std::size_t>(positions.rows()))
    throw h5::Error("HDF5: atom datasets differ in length");
  const auto cell_string = first_text(group, "volume");

  CellPtr cell = Volume::fromstring(cell_string);
  if (cell && group.has_dataset("volume_origin")) {
    const auto origin = group.read_f64("volume_origin").data;
    if (origin.size() == 3) cell->origin = Vec3(origin[0], origin[1], origin[2]);
  }
  if (cell && group.has_dataset("periodic_boundary")) {
    const auto range = group.read_f64("periodic_boundary").data;
    if (range.size() == 2) cell->periodic_boundary = {range[0], range[1]};
  }
  auto atoms = std::make_shared<Atoms>(std::move(positions), RadiiSpec(std::move(radii)), std::move(elements), cell);
  if (group.has_dataset("bond_lengths")) atoms->set_bond_lengths(read_bond_length_rows(group, "bond_lengths"));
  if (root.has_group("original_data")) {
    const auto original = root.open_group("original_data");
    atoms->original_file_data.emplace(first_text(original, "file_name"), first_text(original, "structure_text"));
  }
  return atoms;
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
    std::cerr << "Could not write " << path.string() << "\nError: " << e.what() << std::endl;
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
    if (root.has_dataset("name")) name = first_text(root, "name");
    if (root.has_dataset("version")) version = first_text(root, "version");
    if (root.has_group("atoms")) atoms = read_atoms_group(root);
    rings_guttman = read_ring_indexes(root, "rings_guttman");
    rings_king = read_ring_indexes(root, "rings_king");
    rings_primitive = read_ring_indexes(root, "rings_primitive");

    const bool any_cavities = root.has_group("surface_cavities") || root.has_group("center_cavities");
    if (any_cavities && !root.has_group("domains")) throw h5::Error("HDF5: cavities without domains");
    if (root.has_group("domains")) {
      if (!root.has_group("cavity_setting")) throw h5::Error("HDF5: domains without 'cavity_setting'");
      domains.emplace(root.open_group("domains"));
      if (root.has_dataset("critical_domains")) domains->critical_domains = root.read_i64("critical_domains").data;
      const auto setting = root.open_group("cavity_setting");
      CavitySetting s;
      s.resolution = static_cast<int>(setting.read_i64("resolution").data.at(0));
      s.cutoff_radii = read_cutoff_radii(setting, "cutoff_radii");
      cavity_setting = s;
      resolution = s.resolution;
    }
    if (root.has_group("surface_cavities")) surface_cavities.emplace(root.open_group("surface_cavities"));
    if (root.has_group("center_cavities")) center_cavities.emplace(root.open_group("center_cavities"));
  } catch (const FileError&) {
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

void ResultsFile::write(bool overwrite) {
  h5::write_atomically(path, [&](h5::File& file) {
    auto& root = file.root();
    root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
    root.write("version", std::vector<std::string>{vitrel::version}, {1});
    if (atoms) {
      write_atoms_group(root, *atoms);
      write_original_data(root, *atoms);
      auto atoms_group = root.open_group("atoms");
      write_bond_lengths(atoms_group, *atoms);
    }
    const std::optional<std::vector<RingIndices>>* ring_lists[] = {&rings_guttman, &rings_king, &rings_primitive};
    for (int k = 0; k < 3; ++k)
      if (*ring_lists[k]) write_ring_indexes(root, ring_group_names[k], **ring_lists[k]);
    if (domains) {
      const CavitySetting setting = cavity_setting.value_or(CavitySetting{resolution, {}});
      resolution = setting.resolution;
      write_cavity_groups(root, setting, *domains, surface_cavities, center_cavities, overwrite);
    }
  });
}

void replace_group(const std::filesystem::path& path, const std::string& name,
                   const std::function<void(h5::Group& group)>& write) {
  if (!std::filesystem::exists(path)) {
    h5::write_atomically(path, [&](h5::File& file) {
      auto group = file.root().create_group(name);
      write(group);
    });
    return;
  }
  auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
  file.root().remove(name);
  auto group = file.root().create_group(name);
  write(group);
  file.close();
}

void replace_bond_lengths(const std::filesystem::path& path, const Atoms& atoms) {
  auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
  auto group = file.root().require_group("atoms");
  write_bond_lengths(group, atoms);
  file.close();
}

void replace_rings(const std::filesystem::path& path, const std::string& group_name,
                   const std::vector<RingIndices>& rings) {
  auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
  write_ring_indexes(file.root(), group_name, rings);
  file.close();
}

void replace_cavities(const std::filesystem::path& path, const CavitySetting& setting, const Domains& domains,
                      const std::optional<Cavities>& surface_cavities, const std::optional<Cavities>& center_cavities) {
  auto file = h5::File::open(path, h5::File::Mode::ReadWrite);
  write_cavity_groups(file.root(), setting, domains, surface_cavities, center_cavities, true);
  file.close();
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

std::optional<std::vector<RingIndices>> read_ring_indexes(const h5::Group& root, const std::string& group_name) {
  if (!root.has_group(group_name)) return std::nullopt;
  const auto table = root.open_group(group_name).read_i64("indexes");
  std::vector<RingIndices> rings;
  if (table.dims.size() != 2) return rings;  // an empty list is stored as a flat empty array
  for (std::size_t r = 0; r < table.dims[0]; ++r) {
    RingIndices ring;
    for (std::size_t c = 0; c < table.dims[1]; ++c) {
      const auto index = table.data[r * table.dims[1] + c];
      if (index == -1) break;
      ring.push_back(static_cast<int>(index));
    }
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
  if (group.kind(name) == h5::ElementKind::String) {
    const auto rows = group.read_strings(name);
    std::map<std::string, double> map;
    for (std::size_t i = 0; i + 1 < rows.data.size(); i += 2) {
      const auto radius = util::parse_double(rows.data[i + 1]);
      if (!radius) throw h5::Error("HDF5: cutoff radius is not a number: " + rows.data[i + 1]);
      map[rows.data[i]] = *radius;
    }
    return map;
  }
  const auto values = group.read_f64(name).data;
  if (values.size() != 1) throw h5::Error("HDF5: unexpected cutoff radii");
  if (values[0] == -1) return std::monostate{};
  return values[0];
}

}  // namespace vitrel::core
