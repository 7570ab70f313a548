#pragma once
// Ring lists in the results file: groups "rings_guttman", "rings_king" and
// "rings_primitive", each with a dataset `indexes` (one row per ring, padded
// with -1 to the longest ring; an empty list is an empty f64 dataset).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "computation/ring.hpp"
#include "computation/rings.hpp"
#include "core/hdf5.hpp"
#include "core/results_update.hpp"

namespace vitrel::computation {

// "rings_guttman", "rings_king", "rings_primitive"; primitive King rings have no
// group of their own (ValueError).
std::string ring_group_name(RingType type);

// Replaces the type's group under `root`.
void write_rings(core::h5::Group& root, RingType type, const std::vector<Ring>& rings);

// The type's rings, or absent when the file has no such group. Read through
// core::read_ring_indexes, so a malformed table or an atom index outside the
// structure gives FileError "Cannot read results.".
std::optional<std::vector<Ring>> read_rings(const core::h5::Group& root, RingType type, const core::Atoms& atoms);

// Replaces the type's group in the results file of `atoms` (an atomic, locked
// update, see core/results_update.hpp).
core::UpdateOutcome save_rings(const std::filesystem::path& path, const core::Atoms& atoms, RingType type,
                               const std::vector<Ring>& rings);

}  // namespace vitrel::computation
