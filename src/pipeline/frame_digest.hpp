#pragma once
// Digests that a stored frame carries, so that a frame damaged after it was
// written is computed again instead of being reported. "digest" (SHA-256) is
// that of what the group holds apart from the triangle meshes: member names,
// dataset types, shapes and values, attribute values, recursively, read back
// from the file. The meshes ("triangles{N}", most of a frame's bytes) have
// their own, "mesh_digest", made from the records in memory: when they are
// written and again once a reader has read them, so they are never read
// twice, and a reader that skips them skips their check too.
#include <string>

#include "core/hdf5.hpp"
#include "core/results.hpp"

namespace vitrel::pipeline {

inline constexpr const char* digest_attribute = "digest";
inline constexpr const char* mesh_digest_attribute = "mesh_digest";

// "sha256:" and 64 hexadecimal digits of everything in `group` but the
// meshes and its own digest attributes. h5::Error when it cannot be read.
std::string content_digest(const core::h5::Group& group);

// "sha256:..." of the meshes of the results' domains, surface-based and
// centre-based cavities (in that order), as many per record as a reader
// reads back: at most one per object.
std::string mesh_digest(const core::Results& results);

// Writes both digests onto the group `results` were written into.
void seal(core::h5::Group& group, const core::Results& results);
// Writes the content digest onto a group without meshes (a frame's atoms).
void seal(core::h5::Group& group);

// True when the group carries no digest (written before digests were kept)
// or one that matches its content; false when it differs or cannot be read.
bool matches_digest(const core::h5::Group& group);
// True when the group carries no mesh digest, or one equal to that of the
// meshes read from it into `results`.
bool matches_mesh_digest(const core::h5::Group& group, const core::Results& results);

}  // namespace vitrel::pipeline
