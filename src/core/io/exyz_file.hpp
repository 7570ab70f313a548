#pragma once
// Extended xyz (one frame): the comment line carries Lattice="..." and
// Properties=...; the structure is standardised with spglib and the reader
// returns the standardised conventional cell and atoms.
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

// The parts of an extended xyz frame the reader uses.
struct ExtendedXYZ {
  Mat3 lattice;  // lattice vectors as columns
  std::vector<std::string> species;
  std::vector<Vec3> positions;  // Cartesian, Angstrom
};
// Parses the common subset: count line, comment line with Lattice="9 numbers"
// and Properties=name:type:count:... (default species:S:1:pos:R:3), atom lines.
// Throws FileError "Cannot read file info." on anything it cannot use.
ExtendedXYZ parse_extended_xyz(std::string_view text);

class EXYZFile : public InputFile {
 public:
  explicit EXYZFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "exyz"; }
};

}  // namespace vitrel::core::io
