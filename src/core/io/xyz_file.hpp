#pragma once
// Plain xyz: per frame a count line, a comment line holding the cell string
// (only the first frame's counts), then one "symbol x y z" line per atom.
#include <string>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class XYZFile : public InputFile {
 public:
  explicit XYZFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "xyz"; }

  // Count line, an empty cell line (reading it back guesses the cell), then
  // "{:<2s}{:12.07f}{:12.07f}{:12.07f}" per atom.
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath = {});

 protected:
  std::optional<std::pair<Vec3, Vec3>> extents() override;
};

}  // namespace vitrel::core::io
