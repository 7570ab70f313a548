#pragma once
// Metadata a structure file reader fills once: number of frames and the cell
// string, plus the two extra numbers an RMC cfg file carries.
#include <optional>
#include <string>
#include <vector>

#include "core/cell.hpp"

namespace vitrel::core {

class FileInfo {
 public:
  virtual ~FileInfo() = default;

  std::optional<int> num_frames;
  std::optional<std::string> volumestr;  // cell string
  bool volume_guessed = false;           // the cell came from the atom extents

  // cfg files only: number of atom types and atoms per type, in type order.
  std::optional<int> nmol_types;
  std::vector<int> ni;

  // The cell parsed from `volumestr` on first access and kept while
  // `volumestr` stays the same. A failed parse is not kept: the next access
  // parses (and prints the parse message) again. Absent without `volumestr`.
  CellPtr volume() const;

 private:
  mutable CellPtr volume_;
  mutable std::string parsed_from_;
};

}  // namespace vitrel::core
