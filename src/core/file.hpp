#pragma once
// Entry point for structure files: the table of readers (format, extensions,
// label), extension -> reader, and whether a path can be opened at all.
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/io/input_file.hpp"

namespace vitrel::core {

using ReaderFactory = std::function<std::unique_ptr<io::InputFile>(const std::string& path)>;

// One row per format a reader opens. The facade, the open dialog's filter and
// the command line's help texts are all made from these rows, so a new reader
// is its class and one row in File::formats().
struct ReaderFormat {
  std::string name;                     // what the reader's format() returns
  std::vector<std::string> extensions;  // lower case, without the dot; unique over the table
  std::string label;                    // filter label of the open dialog ("XYZ Files")
  bool structure = true;                // false: a frame-wise results file
  ReaderFactory open;
};

class File {
 public:
  // In the order dialogs and help list them.
  static const std::vector<ReaderFormat>& formats();
  // Extension (lower case; a path's extension is compared without case) -> reader.
  static const std::map<std::string, ReaderFactory>& types();
  // "All supported files (...);;XYZ Files (*.xyz);;...;;All Files (*.*);;All Files (*)" for a file
  // dialog; the first filter holds every name `open` reads (compressed ones and VASP names too).
  static std::string dialog_filter();
  // Names of the structure formats for help texts: "xyz, exyz, cfg, cif".
  static std::string structure_format_names();
  // "xyz (*.xyz), exyz (*.exyz), ...": every format read, for messages.
  static std::string format_list();
  // A reader for the path; the extension is the text after the last "." of the
  // whole path once a .gz, .bz2 or .xz suffix is taken off (a results file is
  // never compressed); a name without a known extension that begins with
  // POSCAR, CONTCAR or XDATCAR is a VASP file. Unknown extensions: ValueError
  // "Unknown file format: 'x.txt'; the formats read are ..." (the file and
  // format_list()). Nothing is read yet, but a missing file fails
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
