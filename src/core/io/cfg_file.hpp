#pragma once
// RMC "Version 3" configuration files. Atom types carry no element symbols;
// they come from a ".elm" file beside the cfg (one symbol per line, line t for
// type t) or from the caller.
//
// Matrix convention: each of the three "Defining vectors" lines is one half
// cell vector d1, d2, d3; an atom at (x, y, z) sits at x d1 + y d2 + z d3. The
// reader stores them as the columns of the cell's half-vector matrix (the
// convention of the rest of the program) and the writer writes those columns
// one per line, so write -> read returns the same cell for any matrix.
#include <string>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class CFGFile : public InputFile {
 public:
  explicit CFGFile(const std::string& path) : InputFile(path) {}

  Symbols elements;  // per-type element symbols, when known

  void readinfo() override;
  // Without symbols the reader uses `elements`; with neither it fails.
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "cfg"; }
  bool needs_type_symbols() override { return true; }

  // Reads the ".elm" file beside this file into `elements` (see
  // core/io/element_file.hpp). Prints "File Not Found : <path>" and leaves
  // `elements` absent when it cannot be opened.
  const Symbols& readelements(int num_types);
  // Path of the element file: the path without its extension, plus ".elm".
  std::string elements_path() const;

  // Writes the cfg layout; the atoms are grouped by element in order of first
  // appearance. Needs a cell with lattice vectors (ValueError otherwise).
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath);
};

}  // namespace vitrel::core::io
