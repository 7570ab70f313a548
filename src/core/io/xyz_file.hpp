#pragma once
// Plain xyz: per frame a count line, a comment line holding the cell string
// (only the first frame's counts), then one "symbol x y z" line per atom.
//
// A comment line that is an extended-xyz header (Lattice="..." and/or
// Properties=..., as ASE, OVITO and LAMMPS tools write) is read as such: the
// species and position columns come from Properties, and the lattice becomes
// the cell string the rest of the reader parses. An axis-aligned lattice (all
// off-diagonal components zero, positive diagonal) becomes the plain cell of
// its edges: CUB when all three are equal, TET when the first two are, ORT
// otherwise; any other lattice becomes a general TRI cell of its nine
// components. pbc="F F F" gives no cell (NON). As for any xyz cell, the cell is
// centred on the Cartesian origin and the atoms are wrapped into it; no
// symmetry search runs (that is the exyz reader's job).
#include <string>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class XYZFile : public InputFile {
 public:
  explicit XYZFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "xyz"; }

  // Count line, the cell string of the atoms' cell (empty without a cell), then
  // "{:<2s}{:12.07f}{:12.07f}{:12.07f}" per atom.
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath = {});

 protected:
  std::optional<std::pair<Vec3, Vec3>> extents() override;
};

// The cell string an extended-xyz lattice (vectors as columns) stands for in an
// xyz file, as described above. Numbers are written so that they read back
// exactly; the string is not checked (an unusable lattice fails to parse).
std::string lattice_cell_string(const Mat3& lattice);

}  // namespace vitrel::core::io
