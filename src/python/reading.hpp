#pragma once
// Reading one frame of a structure file for scripts.
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::python {

// The frame with its bonds; std::filesystem errors for a missing path become
// FileSystemError ("No such file: ..."), raised as FileNotFoundError.
core::Atoms read_frame(const std::string& path, int frame, const std::optional<std::vector<std::string>>& elements,
                       double cutoff_radius);

// Thrown for a path that does not exist.
class MissingFile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace vitrel::python
