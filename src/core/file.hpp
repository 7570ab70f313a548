#pragma once
// Entry point for structure files: extension -> reader, and whether a path can
// be opened at all.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core {

using ReaderFactory = std::function<std::unique_ptr<io::InputFile>(const std::string& path)>;

class File {
 public:
  // Extension (lower case; a path's extension is compared without case) -> reader.
  static const std::map<std::string, ReaderFactory>& types();
  // A reader for the path; the extension is the text after the last "." of the
  // whole path once a .gz, .bz2 or .xz suffix is taken off (a results file is
  // never compressed); a name without a known extension that begins with
  // POSCAR, CONTCAR or XDATCAR is a VASP file. Unknown extensions: ValueError
  // "Unknown file format". Nothing is read yet, but a missing file fails
  // (FileSystemError).
  static std::unique_ptr<io::InputFile> open(const std::string& path);
  // The placeholder model of a new, empty structure.
  static std::unique_ptr<io::InputFile> new_file(const std::string& path);
  // A regular file whose base name has an extension of `types` (or a VASP name), as for `open`.
  static bool exists(const std::string& path);
  // Sorted names of the entries of a directory ("" = ".") for which `exists` holds.
  static std::vector<std::string> listdir(const std::string& directory = "");
};

// One frame: a single H atom at the origin in a cube of edge 1000 A.
class NewFile : public io::InputFile {
 public:
  explicit NewFile(const std::string& path) : io::InputFile(path, NoOpen{}) {}
  void readinfo() override;
  Atoms readatoms(int frame, const io::Symbols& symbols = std::nullopt) override;
  std::string format() const override { return "new"; }
};

}  // namespace vitrel::core
