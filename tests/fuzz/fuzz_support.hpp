#pragma once
// Shared pieces of the fuzz targets: a per-process scratch folder the inputs
// are written to (readers take paths), a guard that turns a leaked file
// descriptor or HDF5 identifier into a crash, and the steps a user takes with
// a structure once it is read, so faults behind the readers are found too.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <string>
#include <string_view>

namespace vitrel::core {
class Atoms;
}

namespace vitrel::fuzz {

// A folder of this process only, on tmpfs (/dev/shm) when there is one;
// removed when the process ends normally.
const std::filesystem::path& scratch_dir();
// Removes everything the previous input left in the scratch folder.
void clear_scratch();
// Writes bytes to a file of the scratch folder and returns its path.
std::filesystem::path write_scratch(const std::string& name, std::string_view bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// Counts open file descriptors and HDF5 identifiers on construction and
// aborts in `check` when an input left more open than it found.
class ResourceGuard {
 public:
  ResourceGuard();
  void check() const;

 private:
  long descriptors_;
  long hdf5_ids_;
};

// Cell, composition and densities (the info command), normalised positions,
// bonds with coordination and angles, neighbour searches on the grid, colours,
// and the xyz and cfg writers. Errors the program reports as exceptions are
// expected and swallowed step by step; only crashes, sanitizer reports,
// leaks and hangs count.
void exercise_atoms(core::Atoms& atoms);

// Prints why a step refused the input when VITREL_FUZZ_VERBOSE is set.
void note_refusal(const std::exception& error);

// Runs one step and swallows the exceptions the program uses to report bad
// input.
template <typename Step>
void expect_errors(Step&& step) {
  try {
    step();
  } catch (const std::exception& error) {
    note_refusal(error);
  }
}

}  // namespace vitrel::fuzz
