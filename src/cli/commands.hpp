#pragma once
// Subcommands of vitrel-cli, one file each, and the structure loading they share.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/io/input_file.hpp"

namespace CLI {
class App;
}

namespace vitrel::cli {

void add_info_command(CLI::App& app);
void add_convert_command(CLI::App& app);
void add_results_command(CLI::App& app);
void add_rings_command(CLI::App& app);
void add_pdf_command(CLI::App& app);
void add_cavities_command(CLI::App& app);

struct LoadedStructure {
  std::unique_ptr<core::io::InputFile> reader;
  core::Atoms atoms;
};

// Opens a structure file and reads one frame. A cfg file takes its element
// symbols from `elements` ("Si,O": one per atom type) or from the ".elm" file
// beside it.
LoadedStructure load_structure(const std::string& path, int frame, const std::string& elements);

// The user's std_cutoff_radius when a configuration exists, else the built-in
// default; never creates the configuration.
double configured_cutoff_radius();

// "Si,O" -> {"Si", "O"}; blanks around the names are dropped.
std::vector<std::string> split_symbols(const std::string& text);

}  // namespace vitrel::cli
