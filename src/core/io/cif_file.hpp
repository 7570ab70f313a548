#pragma once
// CIF (one frame, first data block) read with gemmi: the cell from the
// _cell_ items, atoms expanded by the space-group operations into the
// conventional cell, positions in the 0 ... 1 fractional convention.
#include <string>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class CIFFile : public InputFile {
 public:
  explicit CIFFile(const std::string& path) : InputFile(path) {}

  std::string cif_grammar = "1.1";

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "cif"; }
};

}  // namespace vitrel::core::io
