#pragma once
// LAMMPS data file (read_data / write_data layout), one frame. Atom styles
// atomic, charge, molecular and full, named by the "Atoms # style" comment or
// told apart by the number of columns. The box comes from the xlo xhi ... and
// xy xz yz lines (or avec/bvec/cvec); atoms are sorted by id; image flags,
// velocities, bonds and coefficients are ignored. Types carry no elements:
// callers give them per type, else they are guessed from the Masses section.
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class LammpsDataFile : public InputFile {
 public:
  explicit LammpsDataFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "lammps-data"; }
  bool needs_type_symbols() override { return true; }
  std::optional<TypeGuess> guess_type_symbols() override;

  // Atom style "atomic": types numbered by first appearance of each element,
  // Masses with the element in a comment, the cell turned into LAMMPS's
  // restricted triclinic form (a along x, b in the xy plane; lengths and
  // angles kept) and the atoms wrapped into it. Needs a cell with lattice
  // vectors (ValueError otherwise).
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath = {});

 private:
  std::vector<std::optional<double>> masses_;  // per type, from the Masses section
};

// The element whose standard atomic weight is nearest to a mass, when it lies
// within 1 % (at least 0.1 u) of it; absent otherwise.
std::optional<std::string> element_of_mass(double mass);

// LAMMPS's restricted triclinic form of a lattice (vectors as columns): same
// lengths and angles, a along x, b in the xy plane, upper triangular.
Mat3 lammps_lattice(const Mat3& lattice);

}  // namespace vitrel::core::io
