/*
 * Holds the table of structure formats that can be written and two lookups over it: one picks the
 * writer for an output path, the other lists the formats for messages. Both walk the same table,
 * so the extensions of a new entry reach them without further change. The table is constant and
 * lives as long as the program, so spans and pointers into it stay valid.
 */
#include "core/io/structure_writers.hpp"

#include <array>
#include <cctype>
#include <filesystem>

#include "core/io/cfg_file.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/lammps_data_file.hpp"
#include "core/io/rmc6f_file.hpp"
#include "core/io/vasp_file.hpp"
#include "core/io/xyz_file.hpp"

namespace vitrel::core::io {

namespace {

constexpr std::array<std::string_view, 1> xyz{".xyz"};
constexpr std::array<std::string_view, 1> cfg{".cfg"};
constexpr std::array<std::string_view, 2> exyz{".exyz", ".extxyz"};
constexpr std::array<std::string_view, 2> lammps{".data", ".lmp"};
constexpr std::array<std::string_view, 1> rmc6f{".rmc6f"};
constexpr std::array<std::string_view, 2> poscar{".poscar", ".vasp"};

// Gives EXYZFile::write the signature the table needs; the source path is dropped.
void write_exyz(const Atoms& atoms, const std::string& path, const std::string&) { EXYZFile::write(atoms, path); }

// writer_for_path takes the POSCAR entry by its index 5, so putting an entry before it or
// reordering the table means changing that index too.
constexpr std::array<StructureWriter, 6> writers{{
    {"XYZ file (.xyz)", xyz, &XYZFile::write},
    {"RMC Profile file (.cfg)", cfg, &CFGFile::write},
    {"Extended XYZ file (.exyz)", exyz, &write_exyz},
    {"LAMMPS data file (.data)", lammps, &LammpsDataFile::write},
    {"RMCProfile v6 file (.rmc6f)", rmc6f, &Rmc6fFile::write},
    {"VASP POSCAR file (.poscar)", poscar, &VaspFile::write},
}};

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

const std::span<const StructureWriter> structure_writers() { return writers; }

const StructureWriter* writer_for_path(const std::string& path) {
  const std::string name = lower(std::filesystem::path(path).filename().string());
  if (name == "poscar" || name == "contcar") return &writers[5];
  // By the rules of std::filesystem a name such as '.xyz' has no extension, so it gives null.
  const std::string extension = std::filesystem::path(name).extension().string();
  for (const auto& writer : writers)
    for (const auto e : writer.extensions)
      if (e == extension) return &writer;
  return nullptr;
}

std::string writer_format_list() {
  std::string list;
  for (const auto& writer : writers) {
    std::string patterns;
    for (const auto e : writer.extensions) patterns += (patterns.empty() ? "*" : " *") + std::string(e);
    // The label's own bracket is replaced: 'LAMMPS data file (.data)' becomes 'LAMMPS data file
    // (*.data *.lmp)'.
    list += (list.empty() ? "" : ", ") + std::string(writer.label.substr(0, writer.label.find(" ("))) + " (" +
            patterns + ")";
  }
  return list + ", or a file named POSCAR";
}

}  // namespace vitrel::core::io
