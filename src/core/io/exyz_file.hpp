#pragma once
// Extended xyz (one frame): the comment line carries Lattice="..." and
// Properties=...; the structure is standardised with spglib and the reader
// returns the standardised conventional cell and atoms.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/io/exyz_symmetry.hpp"
#include "core/io/input_file.hpp"

namespace vitrel::core::io {

// Fields of an atom line (0-based) named by an extended-xyz Properties key.
struct XYZColumns {
  int species = 0;
  int position = 1;  // x; y and z follow
  int count = 4;     // fields an atom line needs at least
};

// The keys of an xyz comment line that the readers use.
struct ExtendedXYZHeader {
  bool extended = false;        // the line has a Lattice= or Properties= key
  std::optional<Mat3> lattice;  // vectors as columns, as written (not checked)
  bool periodic = true;         // false for pbc="F F F"
  XYZColumns columns;           // species:S:1:pos:R:3 unless Properties says otherwise
};
// A line without Lattice= or Properties= keys is no extended header (extended
// false, the plain columns). Throws std::invalid_argument with the reason when
// those keys are there but cannot be read.
ExtendedXYZHeader parse_extended_xyz_header(std::string_view comment);

// The parts of an extended xyz frame the reader uses.
struct ExtendedXYZ {
  Mat3 lattice;  // lattice vectors as columns
  std::vector<std::string> species;
  std::vector<int> numbers;     // atomic number of each species
  std::vector<Vec3> positions;  // Cartesian, Angstrom
};
// Parses the common subset: count line, comment line with Lattice="9 numbers"
// and Properties=name:type:count:... (default species:S:1:pos:R:3), atom lines.
// Throws FileError "Cannot read file info." on anything it cannot use, with the
// line and what was expected as its cause; an unusable lattice or coordinate is
// refused here, before the symmetry library sees it.
ExtendedXYZ parse_extended_xyz(std::string_view text);

class EXYZFile : public InputFile {
 public:
  explicit EXYZFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "exyz"; }

  // One frame with Lattice="..." (the cell's vectors), Properties=species:S:1:pos:R:3
  // and pbc; a structure without a cell gets pbc="F F F" and no lattice. A
  // hexagonal prism has no lattice vectors (ValueError).
  static void write(const Atoms& atoms, const std::string& path);

 private:
  // The symmetry search runs once per file text; readatoms reuses what
  // readinfo found while the file is unchanged.
  const StandardisedStructure& standardised(const std::string& text);
  std::optional<std::string> cached_text_;
  StandardisedStructure cached_;
};

}  // namespace vitrel::core::io
