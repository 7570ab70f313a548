#pragma once
// Base of the structure file readers. A reader remembers its absolute path,
// reads the file's metadata (FileInfo) once on first use, guesses an
// orthorhombic cell from the atom extents when the file has none, and reads
// the atoms of one frame on each `getatoms` call. No file stays open between
// calls.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/atoms.hpp"
#include "core/file_info.hpp"

namespace vitrel::core::io {

using Symbols = std::optional<std::vector<std::string>>;

// The whole content of a regular file (links followed). Anything else, such as
// a directory, a FIFO or a device, is refused with FileSystemError before a
// byte is read: a pipe would block the program and /dev/zero fill its memory.
std::string read_regular_file(const std::string& path);
// Fails like read_regular_file without reading.
void check_regular_file(const std::string& path);

// Rethrows the exception being handled with the file named in its text, so
// every reader failure says where it is: "model.xyz, line 12: expected ...".
// The location leads the detail; the fixed texts callers match on stay first
// (FileError "Cannot read atom data." keeps its message and gets the location
// at the front of its cause; "Frame 3 not found" becomes "Frame 3 not found in
// model.xyz"). A text that names the file already, and every other exception
// type, passes unchanged. Only valid inside a catch block.
[[noreturn]] void rethrow_naming_file(const std::string& path);

// Element symbols as the readers hand them on: each in its standard
// capitalisation, so "O" and "o" are one element kind.
void standardise_symbols(std::vector<std::string>& symbols);

class InputFile {
 public:
  // Opens the file for reading and closes it again: a missing or unreadable
  // file, or one that is not a regular file, fails here with FileSystemError
  // naming the path.
  explicit InputFile(const std::string& path);
  virtual ~InputFile() = default;
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  std::string path;  // absolute, normalised
  // Cutoff radius given to every atom of the frames read; callers that own a
  // user configuration set its std_cutoff_radius here.
  double default_radius = default_cutoff_radius;

  // The metadata; the first access runs `readinfo` (a FileSystemError there is
  // ignored) and then the cell guess. A cell description that cannot be used is
  // reported as a WARNING log line (message callbacks) naming what was done
  // instead.
  FileInfo& info();
  bool inforead() const { return inforead_; }

  // One frame (0-based). `symbols` are the per-type element symbols of a cfg
  // file; the other readers ignore them.
  Atoms getatoms(int frame = 0, const Symbols& symbols = std::nullopt);

  virtual void readinfo();
  virtual Atoms readatoms(int frame, const Symbols& symbols);
  // Short name of the format ("xyz", "cfg", ...).
  virtual std::string format() const { return "unknown"; }

  // Files whose atoms carry numbered types instead of elements (cfg, LAMMPS
  // without an element column, a POSCAR without a symbols line): callers pass
  // one symbol per type to getatoms (type t at index t - 1), and the info's
  // nmol_types and ni hold the number of types and the atoms of each.
  virtual bool needs_type_symbols() { return false; }
  // Symbols of those types guessed from the file itself (LAMMPS masses, the
  // comment line of a POSCAR), with a line saying how; absent without a guess.
  struct TypeGuess {
    std::vector<std::string> symbols;
    std::string note;
  };
  virtual std::optional<TypeGuess> guess_type_symbols() { return std::nullopt; }

  // A relative path is joined to the working directory at start-up, then
  // normalised.
  static std::string get_abspath(const std::string& path);

 protected:
  struct NoOpen {};
  // For readers of files that need not exist yet (a new model).
  InputFile(const std::string& path, NoOpen);

  // Throws IndexError "Frame {} not found" unless frame < num_frames.
  void check_frame(int frame) const;
  // The whole file, unpacked when the path ends in .gz, .bz2 or .xz;
  // FileSystemError when it cannot be read.
  std::string read_text() const;
  // Bytes [offset, offset + length) of that text (fewer at its end): a frame of
  // a trajectory without the rest (a compressed file is still unpacked whole).
  std::string read_text_range(std::size_t offset, std::size_t length) const;
  // Minimum and maximum position over all frames (absent without atoms); the
  // cell guess calls it while the cell is still absent. The default reads
  // every frame with `getatoms`.
  virtual std::optional<std::pair<Vec3, Vec3>> extents();
  // The info's cell, copied so the reader can set origin and boundary.
  CellPtr cell_copy();

  FileInfo info_;

 private:
  void guess_cell();
  void warn_unusable_cell(const std::string& rejected) const;
  bool inforead_ = false;
  bool in_info_ = false;
};

}  // namespace vitrel::core::io
