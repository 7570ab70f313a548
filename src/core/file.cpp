#include "core/file.hpp"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <stdexcept>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/cif_file.hpp"
#include "core/io/compression.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/hdf5_file.hpp"
#include "core/io/lammps_data_file.hpp"
#include "core/io/lammps_dump_file.hpp"
#include "core/io/rmc6f_file.hpp"
#include "core/io/vasp_file.hpp"
#include "core/io/xyz_file.hpp"

namespace vitrel::core {

namespace fs = std::filesystem;

namespace {

// Extensions are compared without case: model.XYZ is an xyz file.
std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

template <class Reader>
ReaderFactory factory() {
  // The lambda captures nothing; the reader type is fixed by the template argument.
  return [](const std::string& path) -> std::unique_ptr<io::InputFile> { return std::make_unique<Reader>(path); };
}

// A frame-wise results file may be created by its reader; opened here it must exist.
std::unique_ptr<io::InputFile> open_frame_file(const std::string& path) {
  const auto absolute = io::InputFile::get_abspath(path);
  if (!fs::is_regular_file(absolute)) throw FileSystemError(fmt::format("Cannot open file '{}'", absolute));
  return std::make_unique<io::HDF5File>(path);
}

// Names VASP gives its files, read without an extension (lower case; each is
// also an extension of the table).
constexpr const char* vasp_names[] = {"poscar", "contcar", "xdatcar"};

// The key of `types` for a path: the extension of the name without a
// compression suffix, or, when that is no known one, the VASP name the file
// carries (POSCAR, CONTCAR_1, XDATCAR.relax; but POSCAR.hdf5 is a results file).
std::string format_key(const std::string& path) {
  const std::string plain = io::without_compression_suffix(path);
  const auto dot = plain.rfind('.');
  const std::string extension = lower(dot == std::string::npos ? plain : plain.substr(dot + 1));
  if (File::types().count(extension)) return extension;
  const std::string name = lower(fs::path(plain).filename().string());
  for (const char* vasp : vasp_names)
    if (name.rfind(vasp, 0) == 0) return vasp;
  return extension;
}

std::string upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Every name `open` accepts, as file dialog patterns: each extension, plain
// and compressed (not a results file), and the VASP names.
std::string supported_patterns() {
  std::string patterns;
  auto add = [&patterns](const std::string& pattern) { patterns += (patterns.empty() ? "" : " ") + pattern; };
  for (const auto& format : File::formats())
    for (const auto& extension : format.extensions) {
      add("*." + extension);
      if (format.structure)
        for (const auto& suffix : io::compression_suffixes()) add("*." + extension + suffix);
    }
  for (const char* vasp : vasp_names) add(upper(vasp) + "*");
  return patterns;
}

}  // namespace

const std::vector<ReaderFormat>& File::formats() {
  static const std::vector<ReaderFormat> table{
      {"xyz", {"xyz"}, "XYZ Files", true, factory<io::XYZFile>()},
      {"exyz", {"exyz", "extxyz"}, "extended XYZ Files", true, factory<io::EXYZFile>()},
      {"cfg", {"cfg"}, "RMC Files", true, factory<io::CFGFile>()},
      {"cif", {"cif"}, "CIF Files", true, factory<io::CIFFile>()},
      {"lammps-dump", {"lammpstrj", "dump"}, "LAMMPS dump Files", true, factory<io::LammpsDumpFile>()},
      {"lammps-data", {"data", "lmp"}, "LAMMPS data Files", true, factory<io::LammpsDataFile>()},
      {"rmc6f", {"rmc6f"}, "RMCProfile Files", true, factory<io::Rmc6fFile>()},
      // VASP files are named POSCAR, CONTCAR, XDATCAR (see format_key) or *.poscar, *.vasp.
      {"poscar", {"poscar", "contcar", "vasp"}, "VASP POSCAR Files", true, factory<io::VaspFile>()},
      {"xdatcar", {"xdatcar"}, "VASP XDATCAR Files", true, factory<io::XdatcarFile>()},
      {"hdf5", {"hdf5"}, "HDF5 Files", false, open_frame_file},
  };
  return table;
}

const std::map<std::string, ReaderFactory>& File::types() {
  static const std::map<std::string, ReaderFactory> by_extension = [] {
    std::map<std::string, ReaderFactory> map;
    for (const auto& format : formats())
      for (const auto& extension : format.extensions)
        if (!map.emplace(extension, format.open).second || extension != lower(extension))
          throw std::logic_error(fmt::format("Reader table: extension '{}' of {} is taken or not lower case",
                                             extension, format.name));
    return map;
  }();
  return by_extension;
}

std::string File::dialog_filter() {
  std::string filter;
  for (const auto& format : formats()) {
    std::string patterns;
    for (const auto& extension : format.extensions) patterns += (patterns.empty() ? "*." : " *.") + extension;
    filter += fmt::format("{} ({});;", format.label, patterns);
  }
  return fmt::format("All supported files ({});;", supported_patterns()) + filter + "All Files (*.*);;All Files (*)";
}

std::string File::structure_format_names() {
  std::string names;
  for (const auto& format : formats())
    if (format.structure) names += (names.empty() ? "" : ", ") + format.name;
  return names;
}

std::string File::format_list() {
  std::string list;
  for (const auto& format : formats()) {
    std::string patterns;
    for (const auto& extension : format.extensions) patterns += (patterns.empty() ? "*." : " *.") + extension;
    list += fmt::format("{}{} ({})", list.empty() ? "" : ", ", format.name, patterns);
  }
  return list;
}

std::unique_ptr<io::InputFile> File::open(const std::string& path) {
  // model.xyz.gz is read as an xyz file; a results file is never compressed.
  auto it = types().find(format_key(path));
  if (it == types().end() || (io::compression_of(path) != io::Compression::None && it->first == "hdf5")) {
    const std::string name = fs::path(path).filename().string();
    throw ValueError(
        fmt::format("Unknown file format: '{}'; the formats read are {}", name.empty() ? path : name, format_list()));
  }
  return it->second(path);
}

std::unique_ptr<io::InputFile> File::new_file(const std::string& path) { return std::make_unique<NewFile>(path); }

bool File::exists(const std::string& path) {
  const fs::path resolved(io::InputFile::get_abspath(path));
  std::error_code ec;
  if (!fs::is_regular_file(resolved, ec)) return false;
  const std::string name = resolved.filename().string();
  const std::string key = format_key(name);
  const bool vasp_name = key == "poscar" || key == "contcar" || key == "xdatcar";
  if (!vasp_name && io::without_compression_suffix(name).find('.') == std::string::npos) return false;
  if (io::compression_of(name) != io::Compression::None && key == "hdf5") return false;
  return types().count(key) > 0;
}

std::vector<std::string> File::listdir(const std::string& directory) {
  const fs::path dir(io::InputFile::get_abspath(directory.empty() ? "." : directory));
  std::error_code ec;
  fs::directory_iterator it(dir, ec);
  if (ec) throw FileSystemError(fmt::format("Cannot list directory '{}': {}", dir.string(), ec.message()));
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().string();
    // Joined with the directory, because a bare name would be resolved elsewhere.
    if (exists((dir / name).string())) names.push_back(name);
  }
  // Directory iteration order is unspecified; sorting makes the result repeatable.
  std::sort(names.begin(), names.end());
  return names;
}

void NewFile::readinfo() {
  info_.num_frames = 1;
  info_.volumestr = fmt::format("CUB {:f}", 1000.0);
}

// The frame number is only checked. With a cube edge of 1000 the origin becomes (-500, -500,
// -500), around one hydrogen at (0, 0, 0).
Atoms NewFile::readatoms(int frame, const io::Symbols&) {
  info();
  check_frame(frame);
  CellPtr cell = cell_copy();
  // Centre the cube on the origin, as the xyz reader does, so the atom sits
  // at the cell centre.
  if (auto* box = cell ? cell->parallelepiped() : nullptr) cell->origin = -box->Minv * Vec3(0.5, 0.5, 0.5);
  Positions positions = Positions::Zero(1, 3);
  return Atoms(std::move(positions), RadiiInput(default_radius), {"H"}, cell);
}

}  // namespace vitrel::core
