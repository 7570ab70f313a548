// vitrel-cli convert IN OUT: writes one frame in the format of OUT's extension.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "cli/validators.hpp"
#include "core/errors.hpp"
#include "core/io/compression.hpp"
#include "core/io/input_file.hpp"
#include "core/io/structure_writers.hpp"

namespace vitrel::cli {

namespace {

struct ConvertOptions {
  std::string input, output, elements;
  int frame = 0;
};

// Both checks on the output name come before the structure is read, so a name that cannot be
// written fails without the cost of loading a large file.
void run_convert(const ConvertOptions& opt) {
  if (core::io::compression_of(opt.output) != core::io::Compression::None)
    throw core::ValueError("Compressed output is not written: name an uncompressed file");
  // The writer is chosen from the path alone, and a null pointer means that no format matches it.
  const core::io::StructureWriter* writer = core::io::writer_for_path(opt.output);
  if (!writer) throw core::ValueError(fmt::format("Unknown file format: '{}'; the formats written are {}",
                                       std::filesystem::path(opt.output).filename().string(), core::io::writer_format_list()));
  // No bond overrides are passed, as this command has no --bond option. The reader stays in
  // `loaded` because its path is still needed for the writer and the report.
  LoadedStructure loaded = load_structure(opt.input, opt.frame, opt.elements);
  // The absolute path is used for the writing, the message and the JSON alike, so the reported
  // file is the one written whatever the working directory.
  const std::string output = core::io::InputFile::get_abspath(opt.output);
  writer->write(loaded.atoms, output, loaded.reader->path);
  text("Wrote {} atoms to {}\n", loaded.atoms.number, output);
  Json& doc = json_document();
  doc["file"] = loaded.reader->path;
  doc["frame"] = opt.frame;
  doc["atoms"] = loaded.atoms.number;
  doc["output"] = output;
}

}  // namespace

void add_convert_command(CLI::App& app) {
  // The callback holds a copy of this pointer, which keeps the bound fields alive until parsing
  // has filled them and run_convert reads them.
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand(
      "convert",
      "Write one frame of a structure file in the format of OUT's extension: xyz, cfg, exyz/extxyz (extended xyz), "
      "data/lmp (LAMMPS data, atomic), rmc6f, poscar/vasp or a file named POSCAR");
  cmd->add_option("input", opt->input, structure_file_help())->required();
  cmd->add_option("output", opt->output,
                  "Output file: .xyz, .cfg, .exyz, .extxyz, .data, .lmp, .rmc6f, .poscar, .vasp or POSCAR")
      ->required();
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements,--types", opt->elements, "Element symbol per atom type of a cfg, LAMMPS or VASP 4 file: Si,O or 1=Si,2=O");
  add_json_flag(cmd);
  cmd->callback([opt] { run_convert(*opt); });
}

}  // namespace vitrel::cli
