#pragma once
// Reading one frame of a structure file for scripts.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::core::io {
class InputFile;
}

namespace vitrel::python {

// Per-type symbols from a map type (from 1) -> symbol; types not named stay empty.
std::vector<std::string> symbols_of_types(const std::map<int, std::string>& types);

// The frame with its bonds; given symbols are also written to the element file
// beside a LAMMPS or VASP file; std::filesystem errors for a missing path become
// FileSystemError ("No such file: ..."), raised as FileNotFoundError.
core::Atoms read_frame(const std::string& path, int frame, const std::optional<std::vector<std::string>>& elements,
                       double cutoff_radius);

// The frames of one file read one after the other through one reader, so a
// trajectory's frame index is built once. Given symbols are remembered with
// the first frame only.
class FrameReader {
 public:
  FrameReader(const std::string& path, std::optional<std::vector<std::string>> elements, double cutoff_radius);
  ~FrameReader();
  core::Atoms read(int frame);

 private:
  std::unique_ptr<core::io::InputFile> reader_;
  std::optional<std::vector<std::string>> elements_;
  double cutoff_radius_;
  bool remembered_ = false;
};

// Thrown for a path that does not exist.
class MissingFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vitrel::python
