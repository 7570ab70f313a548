#pragma once
// RMCProfile version 6f configuration (.rmc6f), one frame. The header's
// "Cell (Ang/deg)" parameters give the cell of the whole configuration (a
// along x); without them the "Lattice vectors (Ang)" lines do, read as the
// rows of the matrix whose columns are the vectors (as RMCProfile and ASE
// write them). "Supercell dimensions" is checked but does not change the cell.
// Atom lines: index, element, an optional "[n]" label, fractional x y z of the
// whole configuration; the reference number and cell columns are ignored.
#include <string>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class Rmc6fFile : public InputFile {
 public:
  explicit Rmc6fFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "rmc6f"; }

  // Header with both cell forms (parameters and vectors), atoms grouped by
  // element in order of first appearance, fractional positions in [0, 1).
  // Needs a cell with lattice vectors (ValueError otherwise).
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath = {});
};

}  // namespace vitrel::core::io
