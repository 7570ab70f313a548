// vitrel-cli convert IN OUT: writes one frame as xyz or cfg, chosen by OUT's extension.
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/validators.hpp"
#include "core/errors.hpp"
#include "core/io/cfg_file.hpp"
#include "core/io/xyz_file.hpp"

namespace vitrel::cli {

namespace {

struct ConvertOptions {
  std::string input, output, elements;
  int frame = 0;
};

void run_convert(const ConvertOptions& opt) {
  const std::string extension = std::filesystem::path(opt.output).extension().string();
  if (extension != ".xyz" && extension != ".cfg")
    throw core::ValueError(fmt::format("Unknown file format: '{}'; the formats written are xyz (*.xyz), cfg (*.cfg)",
                                       std::filesystem::path(opt.output).filename().string()));
  LoadedStructure loaded = load_structure(opt.input, opt.frame, opt.elements);
  const std::string output = core::io::InputFile::get_abspath(opt.output);
  if (extension == ".xyz") core::io::XYZFile::write(loaded.atoms, output, loaded.reader->path);
  else core::io::CFGFile::write(loaded.atoms, output, loaded.reader->path);
  fmt::print("Wrote {} atoms to {}\n", loaded.atoms.number, output);
}

}  // namespace

void add_convert_command(CLI::App& app) {
  auto opt = std::make_shared<ConvertOptions>();
  CLI::App* cmd = app.add_subcommand("convert", "Write one frame of a structure file as xyz or cfg (by OUT's extension)");
  cmd->add_option("input", opt->input, structure_file_help())->required();
  cmd->add_option("output", opt->output, "Output file, .xyz or .cfg")->required();
  cmd->add_option("--frame", opt->frame, "Frame number, from 0")->check(non_negative_integer());
  cmd->add_option("--elements", opt->elements, "Element symbol per cfg atom type, e.g. Si,O");
  cmd->callback([opt] { run_convert(*opt); });
}

}  // namespace vitrel::cli
