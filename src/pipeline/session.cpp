/*
 * Moves analysis results between a session in memory and its results file. Loading reads the file,
 * rebuilds ring drivers on the loaded atoms and only then replaces the session's records. Saving
 * goes the other way: writable_results_path checks the structure and gives the path, the method
 * checks that its result is present, a core or computation function updates the file, and the file
 * is then remembered as sound. That last step has to follow the write, since it records the file's
 * size and time as they are at that moment.
 */
#include "pipeline/session.hpp"

#include <fmt/format.h>

#include "computation/ring_storage.hpp"
#include "computation/ring.hpp"
#include "computation/rings.hpp"
#include "config/parameter_configuration.hpp"
#include "core/atoms.hpp"
#include "core/bonds.hpp"
#include "core/errors.hpp"
#include "core/results_file.hpp"
#include "core/stored_results.hpp"
#include "pipeline/results_file_check.hpp"
#include "pipeline/results_location.hpp"

namespace vitrel::pipeline {

using computation::RingType;

namespace {

// Absent rings give a null driver, meaning not computed, while a present but empty list gives a
// driver with no rings, meaning computed and none found.
std::shared_ptr<computation::RINGs> ring_driver(core::Atoms& atoms, RingType type,
                                                const std::optional<std::vector<core::RingIndices>>& rings) {
  if (!rings) return nullptr;
  auto driver = std::make_shared<computation::RINGs>(atoms);
  driver->ring_type = type;
  driver->rings.reserve(rings->size());
  // Stored rings keep their atoms only: in a cell narrower than its bonds the
  // bonds they follow are found again, so that shapes and drawings are right.
  const bool through_images = !rings->empty() && core::bonds_span_images(atoms);
  for (const auto& indexes : *rings) {
    auto& ring = driver->rings.emplace_back(atoms, indexes);
    // The shifts are worked out only when bonds span images, which spares the search for the other
    // structures.
    if (through_images) ring.image_shifts = computation::closing_shifts(atoms, indexes);
  }
  return driver;
}

}  // namespace

// Returns the slot itself, so a caller can fill it as well as read it. PRIMITIVE_KING has no slot
// and ends in the ValueError.
std::shared_ptr<computation::RINGs>& RingResult::of(RingType type) {
  switch (type) {
    case RingType::GUTTMAN: return guttman_ring;
    case RingType::KING: return king_ring;
    case RingType::PRIMITIVE: return primitive_ring;
    default: throw core::ValueError("Primitive King rings are not kept with a structure's results.");
  }
}

const std::shared_ptr<computation::RINGs>& RingResult::of(RingType type) const {
  // The other overload only selects a member and changes nothing, and the reference becomes const
  // again on return.
  return const_cast<RingResult*>(this)->of(type);
}

Session::Session() = default;
Session::~Session() = default;

std::string Session::display_name() const {
  if (!filepath) return "None";
  // Here `frame` is the number of frames and `frame_index` the one shown: 5 and 2 give "model.xyz
  // (frame 2)", while a single-frame file keeps its plain name.
  const std::string name = std::filesystem::path(*filepath).filename().string();
  // Frames of one trajectory are told apart in labels, lists and exports.
  if (frame.value_or(0) > 1) return fmt::format("{} (frame {})", name, frame_index);
  return name;
}

std::optional<std::filesystem::path> Session::results_path() const {
  if (!filepath) return std::nullopt;
  return results_location(*filepath, results_dir, frame_index);
}

void Session::load_results(const std::filesystem::path& path, util::Progress& progress) {
  core::StoredResults stored = core::read_stored_results(path);
  progress.check_stop();
  core::ResultsFile& file = *stored.file;
  // Checked before the ring drivers are built, because they need the atoms.
  if (!file.atoms) throw core::FileError("Cannot read results.", "no structure stored");

  // Everything is read before the session changes.
  std::shared_ptr<core::Atoms> loaded = file.atoms;
  RingResult rings;
  rings.guttman_ring = ring_driver(*loaded, RingType::GUTTMAN, file.rings_guttman);
  rings.king_ring = ring_driver(*loaded, RingType::KING, file.rings_king);
  rings.primitive_ring = ring_driver(*loaded, RingType::PRIMITIVE, file.rings_primitive);
  progress.check_stop();
  CavityResult cavities;
  // Without domains the cavity record stays empty, even if the file holds other cavity data,
  // because present domains are what marks cavities as computed.
  if (file.domains) {
    cavities.domains = std::move(file.domains);
    cavities.surface_cavities = std::move(file.surface_cavities);
    cavities.center_cavities = std::move(file.center_cavities);
    if (file.cavity_setting) {
      cavities.resolution = file.cavity_setting->resolution;
      cavities.cutoff_radii = file.cavity_setting->cutoff_radii;
    } else {
      // Without a stored setting just the resolution is known; the cutoff radii keep their default
      // state.
      cavities.resolution = file.resolution;
    }
  }

  // No stop check or file access follows from here on. A new step that can throw belongs above
  // this line, or a failure would leave the session half replaced.
  version = file.version;
  // Moving the pointer leaves the Atoms object in place, the same one the ring drivers above were
  // built on.
  atoms = std::move(loaded);
  ring = std::move(rings);
  cavity = std::move(cavities);
  // Assigned into the existing member because pdf, bond_angle, coord_num and tetrahedra are
  // references to its slots.
  analyses = std::move(file.analyses);
}

std::filesystem::path Session::writable_results_path(const char* what) const {
  // The save methods dereference `atoms` without another test and rely on this one. With
  // `filepath` set, results_path() has a value.
  if (!filepath || !atoms) throw core::ValueError(fmt::format("No structure to save {} with.", what));
  return *results_path();
}

core::UpdateOutcome Session::create_results_file() const {
  const auto path = writable_results_path("a results file");
  auto outcome = core::create_results_file(path, *atoms);
  remember_sound_results_file(path.string());
  return outcome;
}

core::UpdateOutcome Session::save_group(const char* name, const char* missing, const GroupWrite& write) const {
  const auto path = writable_results_path(fmt::format("the {} group", name).c_str());
  // save() passes an empty function when the record is absent. The path comes first, so a missing
  // structure is reported before a missing result.
  if (!write) throw core::ValueError(fmt::format("No {} to save.", missing));
  auto outcome = write(path);
  remember_sound_results_file(path.string());
  return outcome;
}

core::UpdateOutcome Session::save_rings(RingType type) const {
  const auto path = writable_results_path("rings");
  const auto& driver = ring.of(type);
  if (!driver) throw core::ValueError(fmt::format("No {} rings to save.", computation::to_string(type)));
  auto outcome = computation::save_rings(path, *atoms, type, driver->rings);
  remember_sound_results_file(path.string());
  return outcome;
}

core::UpdateOutcome Session::save_ring_results() const {
  const auto path = writable_results_path("rings");
  std::vector<std::pair<std::string, std::vector<core::RingIndices>>> groups;
  for (const RingType type : {RingType::GUTTMAN, RingType::KING, RingType::PRIMITIVE}) {
    const auto& driver = ring.of(type);
    // A kind that was not computed is left out of the update, whereas a computed kind without
    // rings is passed on as an empty group.
    if (!driver) continue;
    std::vector<core::RingIndices> indexes;
    indexes.reserve(driver->rings.size());
    // Only the atom indexes are stored; ring_driver finds the image shifts again on loading.
    for (const auto& r : driver->rings) indexes.push_back(r.indexes);
    groups.emplace_back(computation::ring_group_name(type), std::move(indexes));
  }
  if (groups.empty()) throw core::ValueError("No rings to save.");
  auto outcome = core::replace_ring_groups(path, *atoms, groups);
  remember_sound_results_file(path.string());
  return outcome;
}

core::UpdateOutcome Session::save_cavities() const {
  const auto path = writable_results_path("the cavity groups");
  // The resolution is needed as well as the domains, since it becomes part of the stored setting.
  if (!cavity.domains || !cavity.resolution) throw core::ValueError("No cavities to save.");
  const core::CavitySetting setting{*cavity.resolution, cavity.cutoff_radii};
  auto outcome = core::replace_cavities(path, *atoms, setting, *cavity.domains, cavity.surface_cavities,
                                        cavity.center_cavities);
  remember_sound_results_file(path.string());
  return outcome;
}

core::UpdateOutcome Session::save_bond_lengths() const {
  const auto path = writable_results_path("bond lengths");
  if (!atoms->bond_lengths) throw core::ValueError("No bond lengths to save.");
  auto outcome = core::replace_bond_lengths(path, *atoms);
  remember_sound_results_file(path.string());
  return outcome;
}

}  // namespace vitrel::pipeline
