#pragma once
// LAMMPS text dump ("dump atom" / "dump custom"): every frame, each with its
// own box. Orthogonal boxes, restricted triclinic ones ("BOX BOUNDS xy xz yz",
// whose lines give the bounding box; the tilt factors are taken off as the
// LAMMPS documentation describes) and general ones ("BOX BOUNDS abc origin").
// Positions from the best columns present: x y z, else xu yu zu, else the
// scaled xs ys zs, else xsu ysu zsu. Atoms are sorted by id. Elements come
// from an `element` column, else from per-type symbols of the caller.
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class LammpsDumpFile : public InputFile {
 public:
  explicit LammpsDumpFile(const std::string& path) : InputFile(path) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "lammps-dump"; }
  bool needs_type_symbols() override;

 private:
  struct FrameStart {
    std::size_t offset;
    long long lines_before;
    std::size_t end = 0;  // where the next frame (or the text) begins
  };
  std::vector<FrameStart> frames_;
  bool has_element_column_ = false;
};

}  // namespace vitrel::core::io
