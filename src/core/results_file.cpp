/*
 * Stores a structure and its analyses in an HDF5 file and reads them back under strict checks.
 * Data enters a ResultsFile through `read` and leaves through `write_file`, which rebuilds the
 * file from the members and reads the new content back before it is accepted. The free `replace_*`
 * functions instead exchange chosen members of the file on disk, without a ResultsFile object. All
 * writing goes through `update_results_file`, which receives the members to replace and a callback
 * that fills them in. Each writer here has a matching reader, so a change to a dataset's shape,
 * element kind or padding must be made on both sides.
 */
#include "core/results_file.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <fmt/format.h>

#include "core/atoms_hdf5.hpp"
#include "core/disk_space.hpp"
#include "core/errors.hpp"
#include "core/file_vetting.hpp"
#include "core/hdf5_layout.hpp"
#include "core/io/compression.hpp"
#include "core/results_update.hpp"
#include "util/logger.hpp"
#include "util/messages.hpp"
#include "util/number_text.hpp"
#include "util/version.hpp"

namespace vitrel::core {

namespace {

// Expects that `root` has no "atoms" group yet; `write_structure_part` removes the old one first.
// Bond lengths are not written here but by `write_bond_lengths`, since they can also be replaced
// on their own.
void write_atoms_group(h5::Group& root, const Atoms& atoms) {
  auto group = root.create_group("atoms");
  group.write("positions", std::span<const double>(atoms.positions.data(), atoms.positions.size()),
              {static_cast<hsize_t>(atoms.positions.rows()), 3});
  group.write("radii", std::span<const double>(atoms.radii()), {atoms.radii().size()});
  group.write("elements", atoms.elements, {atoms.elements.size()});
  // The reader requires this dataset, so a structure without a cell still gets a text here and a
  // zero origin below.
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

// Does nothing for a structure without a bond table. Otherwise the old dataset is removed before
// the new one is written, as the number of rows may differ.
void write_bond_lengths(h5::Group& atoms_group, const Atoms& atoms) {
  if (!atoms.bond_lengths) return;
  const auto rows = bond_length_rows(*atoms.bond_lengths);
  atoms_group.remove("bond_lengths");
  atoms_group.write("bond_lengths", rows, {atoms.bond_lengths->entries.size(), 3});
}

void write_original_data(h5::Group& root, const Atoms& atoms) {
  if (!atoms.original_file_data) return;
  auto group = root.create_group("original_data");
  // Both datasets are written even if there is no structure text, because `read_atoms_group` reads
  // both whenever the group exists.
  group.write("file_name", std::vector<std::string>{atoms.original_file_data->file_name}, {1}, true);
  group.write("structure_text", std::vector<std::string>{atoms.original_file_data->structure_text.value_or("")}, {1},
              true);
}

std::string first_text(const h5::Group& group, const std::string& name) {
  return h5::read_texts(group, name, {1}).front();
}

void require_finite(const std::vector<double>& values, const std::string& what) {
  for (const double v : values)
    if (!std::isfinite(v)) throw h5::Error("HDF5: " + what + " holds a value that is not a finite number");
}

// The number of position rows sets the atom count `n`, and radii and elements are then requested
// with exactly that length, so arrays of different lengths are refused. Origin, boundary range,
// bond lengths and original data are optional and are looked for before they are read.
std::shared_ptr<Atoms> read_atoms_group(const h5::Group& root) {
  const auto group = root.open_group("atoms");
  h5::Dims dims;
  auto coordinates = h5::read_floats(group, "positions", {h5::any, 3}, &dims);
  require_finite(coordinates, "'/atoms/positions'");
  const hsize_t n = dims[0];
  // Atom counts and ring indices are held as int elsewhere, so a larger count is refused before it
  // could be narrowed.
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
    // Phrased as a negated condition so that NaN fails too, every comparison with it being false.
    // The ranges 0 ... 1 and -0.5 ... 0.5 pass; 0 ... 0.5 fails on its width and 0.5 ... 1.5 on
    // its upper end.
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

}  // namespace

std::filesystem::path results_path_for(const std::filesystem::path& structure_path, int frame) {
  if (frame < 0) throw ValueError(fmt::format("Frame {} does not exist: frames are numbered from 0.", frame));
  // model.xyz.gz keeps its results in model.hdf5, as model.xyz does.
  std::filesystem::path path(io::without_compression_suffix(structure_path.string()));
  path.replace_extension(frame == 0 ? std::string(".hdf5") : fmt::format(".frame{}.hdf5", frame));
  return path;
}

// The base class is initialised before the members, so `path_.string()` is taken before `path_` is
// moved from. In Read and Append mode the atoms passed in are replaced by those of the file. If
// `read` throws, the object was never completed and its destructor does not run, so a failed
// Append writes nothing.
ResultsFile::ResultsFile(std::filesystem::path path_, Mode mode_, std::shared_ptr<Atoms> atoms_)
    : Results(path_.string(), 0, 0, std::move(atoms_)), path(std::move(path_)), mode(mode_) {
  if (mode == Mode::Read || mode == Mode::Append) read();
}

ResultsFile::~ResultsFile() {
  // An exception that leaves a destructor ends the program, so a failed write is only printed
  // here. Callers that must react to the failure should call `close` themselves.
  try {
    close();
  } catch (const std::exception& e) {
    util::messages::print_text("Could not write " + path.string() + "\nError: " + e.what(), true);
  }
}

void ResultsFile::close() {
  if (closed_) return;
  // Set before writing, so that after a failed write the destructor does not try again. For the
  // same reason the next line calls `write_file` directly: `write` would refuse, as the object
  // already counts as closed.
  closed_ = true;
  if (mode == Mode::Write || mode == Mode::Append) write_file(true);
}

void ResultsFile::read() {
  try {
    vet_before_reading(path, VettedKind::Results);
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    const auto& root = file.root();
    name = root.has("name") ? std::optional(first_text(root, "name")) : std::nullopt;
    version = root.has("version") ? std::optional(first_text(root, "version")) : std::nullopt;
    // The atoms are read before the analyses, which are checked against them in the next step.
    atoms = root.has("atoms") ? read_atoms_group(root) : nullptr;
    auto stored = StoredAnalyses::read(root, atoms.get());
    rings_guttman = std::move(stored.get<StoredGuttmanRings>());
    rings_king = std::move(stored.get<StoredKingRings>());
    rings_primitive = std::move(stored.get<StoredPrimitiveRings>());
    // These members are cleared first because `read` can be called again on a filled object: a
    // file without cavities must not leave the earlier ones in place.
    domains.reset();
    surface_cavities.reset();
    center_cavities.reset();
    cavity_setting.reset();
    if (auto& cavities = stored.get<StoredCavities>()) {
      domains = std::move(cavities->domains);
      surface_cavities = std::move(cavities->surface_cavities);
      center_cavities = std::move(cavities->center_cavities);
      cavity_setting = std::move(cavities->setting);
      resolution = cavity_setting->resolution;
    }
    // The callback gets a tag whose `type` names the analysis, and that type selects the slot in
    // both collections. An analysis added to RecordAnalyses is thus carried over without a change
    // here.
    RecordAnalyses::for_each([&](auto a) {
      using A = typename decltype(a)::type;
      analyses.get<A>() = std::move(stored.get<A>());
    });
  } catch (const FileError&) {
    // A FileError goes out unchanged with its own message; other standard exceptions are wrapped
    // below, so callers have one type to catch.
    throw;
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
}

UpdateOutcome ResultsFile::write(bool overwrite) {
  if (closed_) throw ValueError("The results file " + path.string() + " is closed; it is not written again.");
  return write_file(overwrite);
}

// Shared by `write` and `close`, and does not look at `closed_` itself. Rings are checked before
// the update starts. Without atoms the count is 0, so an empty ring list passes but one with any
// ring in it is refused.
UpdateOutcome ResultsFile::write_file(bool overwrite) {
  const int atom_count = atoms ? atoms->number : 0;
  for (const auto* rings : {&rings_guttman, &rings_king, &rings_primitive})
    if (*rings) check_rings(**rings, atom_count);
  // Measured from the records: the meshes are too large to write into memory first.
  UpdateOptions options;
  options.content_bytes = 8 * stored_group_bytes + (atoms ? stored_bytes(*atoms) : 0) +
                          (domains ? stored_bytes(*domains) : 0) +
                          (surface_cavities ? stored_bytes(*surface_cavities) : 0) +
                          (center_cavities ? stored_bytes(*center_cavities) : 0);
  // An index counts as eight bytes, the width `write_ring_indexes` stores, plus eight for each
  // ring: a ring of six atoms adds 56. The dereference is valid because `content_bytes` was
  // assigned just above.
  for (const auto* rings : {&rings_guttman, &rings_king, &rings_primitive})
    if (*rings)
      for (const auto& ring : **rings) *options.content_bytes += 8 * ring.size() + 8;
  // Names no members and passes false, as the file is to hold nothing but what this object has.
  // The calls that change part of a file pass true.
  return update_results_file(path, atoms.get(), {}, false, [&](h5::File& file) {
    auto& root = file.root();
    if (atoms) {
      write_structure_part(root, *atoms);
    } else {
      root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
      root.write("version", std::vector<std::string>{vitrel::version}, {1});
    }
    if (rings_guttman) write_record<StoredGuttmanRings>(root, *rings_guttman);
    if (rings_king) write_record<StoredKingRings>(root, *rings_king);
    if (rings_primitive) write_record<StoredPrimitiveRings>(root, *rings_primitive);
    // Cavity records are stored only along with domains. If no setting was given, one is made from
    // `resolution`; the value used is then copied back, so that the member agrees with the file.
    if (domains) {
      const CavitySetting setting = cavity_setting.value_or(CavitySetting{resolution, {}});
      resolution = setting.resolution;
      StoredCavities::write_parts(root, setting, *domains, surface_cavities, center_cavities, overwrite);
    }
    RecordAnalyses::write(root, analyses);
    // Read back through every reader's checks before the file replaces the old one.
    try {
      // The atoms come from the new file and not from the member, so the stored analyses are
      // checked against the structure a later reader will see.
      const auto written_atoms = root.has("atoms") ? read_atoms_group(root) : nullptr;
      StoredAnalyses::read(root, written_atoms.get());
    } catch (const std::exception& e) {
      throw ValueError(fmt::format("The results for {} are not written: they would not read back ({}).",
                                   path.string(), e.what()));
    }
  }, options);
}

// Removing "atoms" also removes the bond lengths inside it, so a structure without a bond table
// leaves none from its predecessor. `write_atoms_group` must run before the group is opened again
// for the bond lengths.
void write_structure_part(h5::Group& root, const Atoms& atoms) {
  for (const char* member : {"name", "version", "atoms", "original_data"}) root.remove(member);
  root.write("name", std::vector<std::string>{"vitrelkit"}, {1});
  root.write("version", std::vector<std::string>{vitrel::version}, {1});
  write_atoms_group(root, atoms);
  write_original_data(root, atoms);
  auto atoms_group = root.open_group("atoms");
  write_bond_lengths(atoms_group, atoms);
}

// There is no callback, since a new file needs nothing beyond the structure.
UpdateOutcome create_results_file(const std::filesystem::path& path, const Atoms& atoms) {
  return update_results_file(path, &atoms, {}, true, nullptr);
}

// Adapts a callback that works on the root group to the file callback of `update_results_file`.
// The callback should write only what `members` lists.
UpdateOutcome replace_members(const std::filesystem::path& path, const Atoms& atoms,
                              const std::vector<std::string>& members, const std::function<void(h5::Group& root)>& write,
                              const UpdateOptions& options) {
  return update_results_file(path, &atoms, members, true, [&](h5::File& file) { write(file.root()); }, options);
}

// A file that does not exist is an ordinary case and gives an empty optional, while one that
// exists but fails the vetting or cannot be opened raises an exception. The vetting has to come
// before the HDF5 library opens the file.
std::optional<h5::File> open_results_for_reading(const std::filesystem::path& path) {
  if (!std::filesystem::exists(path)) return std::nullopt;
  vet_before_reading(path, VettedKind::Results);
  return h5::File::open(path, h5::File::Mode::ReadOnly);
}

UpdateOutcome replace_bond_lengths(const std::filesystem::path& path, const Atoms& atoms) {
  // The nested path limits the replacement to this one dataset, so positions, radii and the other
  // contents of "atoms" stay.
  return update_results_file(path, &atoms, {"atoms/bond_lengths"}, true, [&](h5::File& file) {
    auto group = file.root().require_group("atoms");
    write_bond_lengths(group, atoms);
  });
}

// With ten atoms the valid indices are 0 to 9. A negative index must not get through, because -1
// marks the end of a ring in the stored table and would cut the ring short when read.
void check_rings(const std::vector<RingIndices>& rings, int atom_count) {
  for (const auto& ring : rings) {
    if (ring.size() < 3) throw ValueError(fmt::format("A ring of {} atoms is not a ring.", ring.size()));
    for (const int index : ring)
      if (index < 0 || index >= atom_count)
        throw ValueError(fmt::format("Ring atom {} is not an atom of the structure.", index));
  }
}

UpdateOutcome replace_rings(const std::filesystem::path& path, const Atoms& atoms, const std::string& group_name,
                            const std::vector<RingIndices>& rings) {
  // Checked before the update begins, so a bad ring leaves the file as it was.
  check_rings(rings, atoms.number);
  return update_results_file(path, &atoms, {group_name}, true,
                             [&](h5::File& file) { write_ring_indexes(file.root(), group_name, rings); });
}

UpdateOutcome replace_ring_groups(const std::filesystem::path& path, const Atoms& atoms,
                                  const std::vector<std::pair<std::string, std::vector<RingIndices>>>& groups) {
  std::vector<std::string> replaced;
  // The bond table is listed only if the structure has one; this condition must match the one in
  // the callback, which writes what is listed here.
  if (atoms.bond_lengths) replaced.push_back("atoms/bond_lengths");
  for (const auto& [name, rings] : groups) {
    // All groups are checked before the update starts, so a bad ring in the last group also keeps
    // the first from being written.
    check_rings(rings, atoms.number);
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
  // The parts are written where they are: a record would copy the meshes,
  // which are also too large to measure by writing them into memory.
  UpdateOptions options;
  options.content_bytes = 4 * stored_group_bytes + stored_bytes(atoms) + stored_bytes(domains) +
                          (surface_cavities ? stored_bytes(*surface_cavities) : 0) +
                          (center_cavities ? stored_bytes(*center_cavities) : 0);
  // The member list belongs to the type StoredCavities and not to the arguments, so it is the same
  // whether or not the optional cavity records are given.
  return replace_members(
      path, atoms, members_of<StoredCavities>(),
      [&](h5::Group& root) { StoredCavities::write_parts(root, setting, domains, surface_cavities, center_cavities); },
      options);
}

// Rings differ in length but the dataset is a rectangle, so short rows are padded. The rings {0,
// 1, 2} and {3, 4, 5, 6} give the rows 0 1 2 -1 and 3 4 5 6.
void write_ring_indexes(h5::Group& root, const std::string& group_name, const std::vector<RingIndices>& rings) {
  root.remove(group_name);
  auto group = root.create_group(group_name);
  std::size_t longest = 0;
  for (const auto& ring : rings) longest = std::max(longest, ring.size());
  // `read_ring_indexes` recognises an empty list by exactly this form, one dimension of length 0
  // with floating-point elements. An empty integer dataset would miss that test and then fail for
  // lack of a second dimension.
  if (rings.empty()) {
    group.write("indexes", std::span<const double>(), {0});
    return;
  }
  // Filled with the padding value in advance, so only the real indices need copying. Row r starts
  // at r * longest: with four columns, ring 1 begins at element 4.
  std::vector<std::int64_t> table(rings.size() * longest, -1);
  for (std::size_t r = 0; r < rings.size(); ++r)
    std::copy(rings[r].begin(), rings[r].end(), table.begin() + static_cast<std::ptrdiff_t>(r * longest));
  group.write("indexes", std::span<const std::int64_t>(table), {rings.size(), longest});
}

// An absent group gives an empty optional, while a stored list without rings gives an empty
// vector, so callers can tell the two apart.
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
    // The first -1 ends the ring before the range check sees it, while -2 or an index equal to
    // `atom_count` raises an error.
    for (; c < columns && row[c] != -1; ++c) {
      if (row[c] < 0 || row[c] >= atom_count)
        throw h5::Error(fmt::format("HDF5: ring {} in {} holds the atom index {}, outside the {} atoms", r, where,
                                    row[c], atom_count));
      ring.push_back(static_cast<int>(row[c]));
    }
    // Continues from where the ring ended. The row 3 4 5 -1 -1 is a ring of three; 3 4 5 -1 6 is
    // refused here, as otherwise its last index would be dropped silently.
    for (; c < columns; ++c)
      if (row[c] != -1)
        throw h5::Error(fmt::format("HDF5: ring {} in {} continues after its -1 padding", r, where));
    if (ring.size() < 3) throw h5::Error(fmt::format("HDF5: ring {} in {} has fewer than three atoms", r, where));
    rings.push_back(std::move(ring));
  }
  return rings;
}

// Each alternative gets its own form, from which the reader recovers it: no radii as the integer
// -1, one radius as a number, radii by symbol as text rows of symbol and radius. The value -1 is
// therefore reserved and cannot serve as a radius.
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

// The element kind of the dataset decides the form: text means a map, anything else is read as a
// single number.
CutoffRadiiSetting read_cutoff_radii(const h5::Group& group, const std::string& name) {
  const std::string where = "'" + group.path() + "/" + name + "'";
  if (group.has_dataset(name) && group.kind(name) == h5::ElementKind::String) {
    const auto rows = h5::read_texts(group, name, {h5::any, 2});
    std::map<std::string, double> map;
    // The rows arrive flattened, with the symbol at i and its radius at i + 1. If a symbol occurs
    // twice, the later radius wins.
    for (std::size_t i = 0; i + 1 < rows.size(); i += 2) {
      const auto radius = util::parse_double(rows[i + 1]);
      if (!radius || !std::isfinite(*radius))
        throw h5::Error("HDF5: a cutoff radius in " + where + " is not a number: " + rows[i + 1]);
      map[rows[i]] = *radius;
    }
    return map;
  }
  const double value = h5::read_float_scalar(group, name);
  // The marker was written as an integer but is read as a double, which holds -1 exactly, so
  // comparing with == is sound. NaN does not equal -1 and is caught by the next check.
  if (value == -1) return std::monostate{};
  if (!std::isfinite(value)) throw h5::Error("HDF5: the cutoff radius in " + where + " is not a finite number");
  return value;
}

}  // namespace vitrel::core
