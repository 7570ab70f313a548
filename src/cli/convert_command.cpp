// vitrel-cli convert IN OUT: writes one frame in the format of OUT's extension.
#include <CLI/CLI.hpp>
#include <cctype>
#include <filesystem>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/errors.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/compression.hpp"
#include "core/io/exyz_file.hpp"
#include "core/io/lammps_data_file.hpp"
#include "core/io/rmc6f_file.hpp"
#include "core/io/vasp_file.hpp"
#include "core/io/xyz_file.hpp"

namespace vitrel::cli {

namespace {

struct ConvertOptions {
  std::string input, output, elements;
  int frame = 0;
};

using Writer = void (*)(const core::Atoms&, const std::string& path, const std::string& source);

// Output formats by extension (lower case); a POSCAR may also be named POSCAR or CONTCAR.
Writer writer_for(const std::string& output) {
  namespace io = core::io;
  std::string name = std::filesystem::path(output).filename().string();
  for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (name == "poscar" || name == "contcar") return &io::VaspFile::write;
  std::string extension = std::filesystem::path(name).extension().string();
  if (extension == ".xyz") return &io::XYZFile::write;
  if (extension == ".cfg") return &io::CFGFile::write;
  if (extension == ".exyz" || extension == ".extxyz")
    return [](const core::Atoms& atoms, const std::string& path, const std::string&) {
      io::EXYZFile::write(atoms, path);
    };
  if (extension == ".data" || extension == ".lmp") return &io::LammpsDataFile::write;
  if (extension == ".rmc6f") return &io::Rmc6fFile::write;
  if (extension == ".poscar" || extension == ".vasp") return &io::VaspFile::write;
  return nullptr;
}

void run_convert(const ConvertOptions& opt) {
  if (core::io::compression_of(opt.output) != core::io::Compression::None)
    throw core::ValueError("Compressed output is not written: name an uncompressed file");
  const Writer write = writer_for(opt.output);
  if (!write) throw core::ValueError("Unknown file format");
  LoadedStructure loaded = load_structure(opt.input, opt.frame, opt.elements);
  const std::string output = core::io::InputFile::get_abspath(opt.output);
  write(loaded.atoms, output, loaded.reader->path);
  fmt::print("Wrote {} atoms to {}\n", loaded.atoms.number, output);
}

}  // namespace

void add_convert_command(CLI::App& app) {
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand("convert", "Write one frame of a structure file in the format of OUT's extension: xyz, cfg, exyz/extxyz (extended xyz), "
      "data/lmp (LAMMPS data, atomic), rmc6f, poscar/vasp or a file named POSCAR");
  cmd->add_option("input", opt->input, "Structure file (xyz, exyz, cfg, cif, LAMMPS dump/data, rmc6f, POSCAR, XDATCAR; also .gz, .bz2, .xz)")->required();
  cmd->add_option("output", opt->output, "Output file: .xyz, .cfg, .exyz, .extxyz, .data, .lmp, .rmc6f, .poscar, .vasp or POSCAR")->required();
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(CLI::NonNegativeNumber);
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  cmd->callback([opt] { run_convert(*opt); });
}

}  // namespace vitrel::cli
