#pragma once
// The gate every read of an HDF5 file this process did not write goes through.
// A damaged file can crash or hang the HDF5 library, so a program that must
// survive installs a vetter (pipeline/results_file_check.hpp reads the file in
// a child process first); without one, files are read as they are. Files this
// process wrote, or already found sound, are remembered by identity (device
// and inode), size and times and pass without a second check.
#include <filesystem>
#include <functional>
#include <string>

#include "core/errors.hpp"

namespace vitrel::core {

enum class VettedKind {
  Results,                // a results file (or a file given as one)
  DiscretizationCache,    // the cavity discretization cache
  FrameWise,              // a frame-wise results file (batch, or a results file opened as a structure file)
};
// "results", "discretization": the word the checker is given.
const char* vetted_kind_name(VettedKind kind);

// Thrown by vet_before_reading for a file that failed the check; the message
// names the file and what happened when it was read.
class DamagedFileError : public FileError {
 public:
  DamagedFileError(const std::filesystem::path& path, const std::string& what_happened);
  std::filesystem::path path;
};

// Throws DamagedFileError when the file failed the check; the vetter has
// to be thread-safe.
using FileVetter = std::function<void(const std::filesystem::path&, VettedKind)>;
void set_file_vetter(FileVetter vetter);
bool has_file_vetter();

// Does nothing for a file remembered as sound or without a vetter.
void vet_before_reading(const std::filesystem::path& path, VettedKind kind);

// Remembers the file as it is now; call after every write. Any thread.
void remember_sound_file(const std::filesystem::path& path);
// True while the file is the one remembered and unchanged since.
bool known_sound_file(const std::filesystem::path& path);
void forget_sound_files();

// The name a damaged file is kept under: "dir/model.damaged-N.hdf5" for
// "dir/model.hdf5", with the first N for which no file exists.
std::filesystem::path damaged_file_name(const std::filesystem::path& path);

}  // namespace vitrel::core
