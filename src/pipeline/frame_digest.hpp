#pragma once
// A SHA-256 digest of what an HDF5 group holds (member names, dataset types,
// shapes and values, attribute values; recursively), stored as the group's
// attribute "digest" when a frame is written. A frame whose content no longer
// matches its digest was damaged after it was written and is computed again
// instead of being reported. The triangle meshes ("triangles{N}" datasets,
// most of a frame's bytes) have a digest of their own, "mesh_digest", so a
// reader that skips them does not read them for the check either.
#include <string>

#include "core/hdf5.hpp"

namespace vitrel::pipeline {

inline constexpr const char* digest_attribute = "digest";
inline constexpr const char* mesh_digest_attribute = "mesh_digest";

enum class DigestPart { AllButMeshes, Meshes };

// "sha256:" and 64 hexadecimal digits. The digest attributes of `group`
// itself are left out. h5::Error when the content cannot be read.
std::string content_digest(const core::h5::Group& group, DigestPart part);

// Writes both digests of the group's content onto it.
void seal(core::h5::Group& group);

// True when the group carries no digest (written before digests were kept)
// or ones that match its content (the meshes' only `with_meshes`); false when
// the content differs or cannot be read.
bool matches_digest(const core::h5::Group& group, bool with_meshes = true);

}  // namespace vitrel::pipeline
