#pragma once
// Subcommands of vitrel-cli, one file each, and the structure loading they share.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/atoms.hpp"
#include "core/io/input_file.hpp"
#include "core/results_file.hpp"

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
void add_coord_command(CLI::App& app);
void add_angles_command(CLI::App& app);
void add_polyhedra_command(CLI::App& app);
void add_composition_command(CLI::App& app);
void add_bonds_command(CLI::App& app);
void add_batch_command(CLI::App& app);
void add_network_command(CLI::App& app);
void add_voronoi_command(CLI::App& app);
void add_pores_command(CLI::App& app);
void add_vet_command(CLI::App& app);

struct LoadedStructure {
  std::unique_ptr<core::io::InputFile> reader;
  core::Atoms atoms;
};

// Opens a structure file and reads one frame. A cfg file takes its element
// symbols from `elements` ("Si,O": one per atom type) or from the ".elm" file
// beside it. `bonds` are --bond overrides ("Si-O=2.0"): their form is checked
// before the file is read, their pairs against the structure before it is
// returned (the bonds are then found with them).
LoadedStructure load_structure(const std::string& path, int frame, const std::string& elements,
                               const std::vector<std::string>& bonds = {});

// Another frame of a file load_structure opened, read the same way; the
// symbols are not written to the element file again. One reader per thread.
core::Atoms load_frame(core::io::InputFile& reader, int frame, const std::string& elements,
                       const std::vector<std::string>& bonds);

// "Structure file (xyz, exyz, cfg, cif)": the help of a structure-file argument,
// listing the formats the readers open.
std::string structure_file_help();

// --bond A-B=L, repeatable, on every command that reads a structure.
void add_bond_option(CLI::App* command, std::vector<std::string>& bonds);

// With --bond overrides given: stores the structure's bond table as
// atoms/bond_lengths in the results file of that frame of `structure_path`.
void save_bond_lengths(const std::string& structure_path, int frame, const core::Atoms& atoms,
                       const std::vector<std::string>& bonds);

// The user's std_cutoff_radius when a configuration exists, else the built-in
// default; never creates the configuration.
double configured_cutoff_radius();

// --cutoff: "2.5" -> one radius for every atom; "Si=2.0,O=1.6" -> per element;
// "" -> absent.
core::CutoffRadiiSetting parse_cutoff(const std::string& text);

// "Si,O" -> {"Si", "O"}; blanks around the names are dropped.
std::vector<std::string> split_symbols(const std::string& text);
// Per-type symbols from "Si,O" (type 1, 2, ...) or "1=Si,2=O" (types not named stay empty).
std::vector<std::string> type_symbols(const std::string& text);

}  // namespace vitrel::cli
