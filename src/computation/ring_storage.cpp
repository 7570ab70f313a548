/*
 * Converts between Ring objects and the index tables kept per ring kind in the HDF5 results file.
 * Only the atom indexes of a ring are handed over for storage, so image shifts are not written,
 * and reading builds new rings from the indexes and the caller's atoms. write_rings works on an
 * already open group, while save_rings passes a path on for a whole file update.
 */
#include "computation/ring_storage.hpp"

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/results_file.hpp"

namespace vitrel::computation {

std::string ring_group_name(RingType type) {
  switch (type) {
    case RingType::GUTTMAN: return core::StoredGuttmanRings::name;
    case RingType::KING: return core::StoredKingRings::name;
    case RingType::PRIMITIVE: return core::StoredPrimitiveRings::name;
    case RingType::PRIMITIVE_KING: break;
  }
  // Reached for PRIMITIVE_KING and for a value outside the enum.
  throw core::ValueError(fmt::format("{} rings have no group in the results file.", to_string(type)));
}

void write_rings(core::h5::Group& root, RingType type, const std::vector<Ring>& rings) {
  const std::string name = ring_group_name(type);
  std::vector<core::RingIndices> indexes;
  indexes.reserve(rings.size());
  for (const auto& ring : rings) indexes.push_back(ring.indexes);
  core::write_ring_indexes(root, name, indexes);
}

std::optional<std::vector<Ring>> read_rings(const core::h5::Group& root, RingType type, const core::Atoms& atoms) {
  std::optional<std::vector<core::RingIndices>> indexes;
  try {
    indexes = core::read_ring_indexes(root, ring_group_name(type), atoms.number);
  } catch (const std::exception& e) {
    // Rewraps every std::exception from the lookup or the read, keeping its text as the detail.
    throw core::FileError("Cannot read results.", e.what());
  }
  // A missing group gives nullopt, whereas a stored empty list gives an empty vector.
  if (!indexes) return std::nullopt;
  std::vector<Ring> rings;
  rings.reserve(indexes->size());
  for (auto& ring : *indexes) rings.emplace_back(atoms, std::move(ring));
  return rings;
}

core::UpdateOutcome save_rings(const std::filesystem::path& path, const core::Atoms& atoms, RingType type,
                               const std::vector<Ring>& rings) {
  std::vector<core::RingIndices> indexes;
  indexes.reserve(rings.size());
  for (const auto& ring : rings) indexes.push_back(ring.indexes);
  return core::replace_rings(path, atoms, ring_group_name(type), indexes);
}

}  // namespace vitrel::computation
