#pragma once
// Reading one frame of a structure file for analysis. Files whose atoms carry
// numbered types (RMC cfg, LAMMPS, VASP 4) name no elements: the types get
// symbols from the caller, else from the element file beside the structure
// (core/io/element_file.hpp), else from the file's own guess (LAMMPS masses;
// logged as a warning), else from a question the caller answers (the desktop
// application's element dialog).
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/atoms.hpp"

namespace vitrel::core::io {
class InputFile;
}

namespace vitrel::pipeline {

// The question for the symbols of a cfg file's atom types.
struct ElementQuestion {
  std::vector<int> counts;  // atoms per type, in type order (one entry per type)
  std::string format;       // the reader's short name ("cfg", "lammps-dump", ...)
  std::string file_name;    // the structure file's name, without its folder
  // Why an element file beside the structure was not used ("model.elm names
  // 1 of the 2 atom types, one per line"); empty when there is none.
  std::string ignored_element_file;
};
struct ElementAnswer {
  std::vector<std::string> symbols;  // one per type
  bool save = false;                 // also write them to the element file
};
// Absent: the question was declined.
using AskElements = std::function<std::optional<ElementAnswer>(const ElementQuestion&)>;

struct StructureOptions {
  explicit StructureOptions(double default_cutoff_radius) : default_cutoff_radius(default_cutoff_radius) {}

  // Per-atom cutoff radius of the new structure (the configuration's
  // `std_cutoff_radius` for a caller that has one).
  double default_cutoff_radius;
  // Per-type symbols given by the caller; they win over the element file.
  std::optional<std::vector<std::string>> symbols;
  // Write given symbols of a LAMMPS or VASP file to its element file, so the
  // next reading finds them (a cfg file's element file is only written when an
  // answer asks for it).
  bool remember_symbols = false;
  // cfg without given symbols or element file. Without it such a file is
  // refused (FileError "Cannot read atom data.").
  AskElements ask_elements;
};

// The caller declined to name the elements of a cfg file's atom types.
class ElementsDeclined : public std::runtime_error {
 public:
  ElementsDeclined() : std::runtime_error("no elements were given for its atom types") {}
};

// Why `symbols` do not give a known element for each of `types` atom types
// ("no element symbol for atom type 2", "'Xx' (atom type 1) is no element
// symbol"); empty when they do.
std::string element_symbols_problem(const std::vector<std::string>& symbols, int types);

// The atoms of `frame`. Given symbols fewer than the atom types, or an answer
// that does not name an element per type, are refused with FileError "Cannot
// read atom data."; an element file that does not is ignored with a warning
// (the next source is asked); one that cannot be written after the answer
// asked for it is a logged warning only.
core::Atoms read_structure(core::io::InputFile& reader, int frame, const StructureOptions& options);

// The per-type symbols read_structure would use, found by the same rules and
// refused with the same errors; absent for a file whose atoms name their
// elements. For code that reads the frames itself (the frame-wise export).
std::optional<std::vector<std::string>> structure_symbols(core::io::InputFile& reader,
                                                          const StructureOptions& options);

}  // namespace vitrel::pipeline
