#pragma once
// Shared by the readers of simulation programs' files (LAMMPS, VASP,
// RMCProfile): a line cursor whose every failure names the file and the line,
// per-type element symbols, and the Atoms of one frame built from a lattice
// and Cartesian positions so that the cell is represented exactly.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/atoms.hpp"
#include "core/io/input_file.hpp"
#include "core/io/text_lines.hpp"

namespace vitrel::core::io {

// A parse failure; `cause` already names the file and line. Readers turn it
// into FileError "Cannot read file info." or "Cannot read atom data.".
struct Malformed {
  std::string cause;
};

class FileLines {
 public:
  FileLines(std::string_view text, const std::string& path);
  FileLines(std::string_view text, const std::string& path, std::size_t offset, long long lines_before);

  long long line_number() const { return lines_.line_number() + lines_before_; }
  std::size_t offset() const { return offset_; }  // byte offset of the next line
  bool at_end() const { return lines_.at_end(); }
  const std::string& name() const { return name_; }

  // The next line; fails when the text ends.
  std::string_view next(std::string_view expected);
  // The next line, absent at the end of the text.
  std::optional<std::string_view> next_or_end();
  // The next line that is not blank; fails when the text ends first.
  std::string_view next_nonblank(std::string_view expected);

  // The tokens of a line as numbers: exactly `count` of them (at least, with
  // `more_allowed`), each finite.
  std::vector<double> numbers(std::string_view line, std::size_t count, std::string_view expected,
                              bool more_allowed = false) const;
  double number(std::string_view token, std::string_view expected, std::string_view line) const;
  long long integer(std::string_view token, std::string_view expected, std::string_view line) const;

  [[noreturn]] void fail(std::string_view expected, std::string_view got) const;
  [[noreturn]] void fail(const std::string& what) const;
  // At a line other than the current one.
  [[noreturn]] void fail_at(long long line, const std::string& what) const;

 private:
  std::string_view text_;
  LineReader lines_;
  std::string name_;
  std::size_t base_ = 0;
  std::size_t offset_ = 0;
  long long lines_before_ = 0;
};

std::vector<std::string_view> split_tokens(std::string_view line);

// Element symbol of atom type `type` (from 1) from per-type symbols; an empty
// or missing entry fails naming the type.
const std::string& type_symbol(const std::vector<std::string>& symbols, long long type, const FileLines& lines);

// Lattice from edge lengths and angles in degrees, a along x, b in the xy plane;
// absent (with the reason) when they make no cell.
std::optional<Mat3> lattice_from_parameters(const std::array<double, 6>& parameters, std::string* problem = nullptr);

// Edge lengths and angles in degrees (alpha between b and c, ...) of any lattice.
std::array<double, 6> lattice_parameters(const Mat3& lattice);

// Atoms of one frame: `coords` are Cartesian x, y, z per atom. The cell is
// the lattice (exact), centred on the origin as the xyz reader centres its
// cells, and the atoms are wrapped into it.
Atoms frame_atoms(const Mat3& lattice, const std::vector<double>& coords, std::vector<std::string> symbols,
                  double radius);

// Refuses a coordinate beyond max_coordinate (it could not be wrapped).
void check_position(const Vec3& p, const FileLines& lines);

}  // namespace vitrel::core::io
