#pragma once
// Where a structure's results file lives: beside the structure (model.xyz ->
// model.hdf5) when its folder takes new files, else in a per-user results
// directory under a name keyed by the structure's canonical path, so that
// structures on read-only shares keep their results and two structures of
// one name never share a file. The desktop application, the command line and
// scripts all decide it here.
#include <filesystem>

namespace vitrel::pipeline {

// True when a file can be created in `directory` (tried, not guessed from
// permission bits: root, read-only mounts and immutable folders differ).
bool folder_takes_files(const std::filesystem::path& directory);

// The per-user results file of a structure: `results_dir`/stem-<key>.hdf5,
// the key being the first 16 hexadecimal digits of the SHA-256 of the
// structure's canonical path (stem.frameK-<key>.hdf5 for a later frame).
std::filesystem::path per_user_results_path(const std::filesystem::path& structure_path,
                                            const std::filesystem::path& results_dir, int frame = 0);

// Beside the structure (core::results_path_for: a later frame has its own
// file) when its folder takes files or `results_dir` is empty, else the
// per-user file (`results_dir` is created then).
std::filesystem::path results_location(const std::filesystem::path& structure_path,
                                       const std::filesystem::path& results_dir, int frame = 0);

// The drawing parameters of a structure (model.xyz -> model.ini) follow its
// results file: beside the structure when its folder takes files or
// `results_dir` is empty, else beside the per-user results file
// (stem-<key>.ini).
std::filesystem::path drawing_parameters_location(const std::filesystem::path& structure_path,
                                                  const std::filesystem::path& results_dir);

}  // namespace vitrel::pipeline
