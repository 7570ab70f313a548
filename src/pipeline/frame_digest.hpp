#pragma once
// A SHA-256 digest of what an HDF5 group holds (member names, dataset types,
// shapes and values, attribute values; recursively), stored as the group's
// attribute "digest" when a frame is written. A frame whose content no longer
// matches its digest was damaged after it was written and is computed again
// instead of being reported.
#include <string>

#include "core/hdf5.hpp"

namespace vitrel::pipeline {

inline constexpr const char* digest_attribute = "digest";

// "sha256:" and 64 hexadecimal digits. The "digest" attribute of `group`
// itself is left out. h5::Error when the content cannot be read.
std::string content_digest(const core::h5::Group& group);

// Writes the digest of the group's content onto it.
void seal(core::h5::Group& group);

// True when the group carries no digest (written before digests were kept)
// or one that matches its content; false when the content differs or cannot
// be read.
bool matches_digest(const core::h5::Group& group);

}  // namespace vitrel::pipeline
