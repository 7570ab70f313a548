#pragma once
// VASP structure files. POSCAR/CONTCAR: one frame; VASP 5 symbols line or
// (VASP 4) per-type symbols from the caller, guessed from the comment line
// when it names one element per type; scale factor (one number, a negative
// volume, or three per-axis factors); selective dynamics; direct or Cartesian
// positions (flags and trailing text of atom lines ignored). XDATCAR: every
// "Direct configuration=" block is a frame; a block preceded by its own
// header (variable cell) takes that header's cell.
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core::io {

class VaspFile : public InputFile {
 public:
  explicit VaspFile(const std::string& path, bool trajectory = false) : InputFile(path), trajectory_(trajectory) {}

  void readinfo() override;
  Atoms readatoms(int frame, const Symbols& symbols = std::nullopt) override;
  std::string format() const override { return trajectory_ ? "xdatcar" : "poscar"; }
  bool needs_type_symbols() override;
  std::optional<TypeGuess> guess_type_symbols() override;

  // VASP 5 POSCAR: the elements in order of first appearance with their
  // counts, scale 1, the lattice vectors and direct coordinates, atoms grouped
  // by element. Needs a cell with lattice vectors (ValueError otherwise).
  static void write(const Atoms& atoms, const std::string& path, const std::string& source_filepath = {});

 private:
  bool trajectory_;
  struct FrameStart {
    std::size_t header_offset;  // the header that holds the frame's cell
    long long header_lines_before;
    std::size_t offset;  // the coordinate-mode line
    long long lines_before;
    std::size_t header_end = 0, end = 0;  // where the header and the frame's positions end
  };
  std::vector<FrameStart> frames_;
  bool has_symbols_ = false;
  std::string comment_;
};

class XdatcarFile : public VaspFile {
 public:
  explicit XdatcarFile(const std::string& path) : VaspFile(path, true) {}
};

}  // namespace vitrel::core::io
