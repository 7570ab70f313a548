/*
 * Turns the text of command-line options into the atoms of one frame. load_structure and
 * load_frame both parse the bond overrides and meet in read_frame, which resolves the element
 * symbols, reads the atoms and applies the overrides last. load_structure opens the file itself
 * and returns the reader with the atoms, while load_frame works on a reader its caller holds.
 * save_bond_lengths is a separate step for atoms already loaded, and input that cannot be used
 * ends in an exception.
 */
#include <CLI/CLI.hpp>
#include <filesystem>
#include <fmt/format.h>
#include <system_error>
#include <algorithm>

#include "cli/commands.hpp"
#include "cli/report.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "pipeline/bond_table.hpp"
#include "pipeline/session.hpp"
#include "pipeline/structure_input.hpp"
#include "util/number_text.hpp"

namespace vitrel::cli {

// Blanks around a piece are trimmed and empty pieces dropped, so " Si, ,O" gives Si and O. A
// dropped piece leaves no gap: O becomes the second symbol, not the third.
std::vector<std::string> split_symbols(const std::string& text) {
  std::vector<std::string> out;
  std::string current;
  auto flush = [&] {
    const auto first = current.find_first_not_of(" \t");
    const auto last = current.find_last_not_of(" \t");
    if (first != std::string::npos) out.push_back(current.substr(first, last - first + 1));
    current.clear();
  };
  for (char c : text) {
    if (c == ',') flush();
    else current.push_back(c);
  }
  // The last piece has no comma after it and would be lost without this call.
  flush();
  return out;
}

// Without any '=' the symbols count in the order given. A single '=' makes every part a pair:
// "2=O,1=Si" gives Si, O, and "1=Si,3=O" leaves an empty symbol for type 2. A type named twice
// keeps its last symbol.
std::vector<std::string> type_symbols(const std::string& text) {
  std::vector<std::string> parts = split_symbols(text);
  if (std::none_of(parts.begin(), parts.end(), [](const auto& p) { return p.find('=') != std::string::npos; }))
    return parts;
  std::vector<std::string> symbols;
  for (const auto& part : parts) {
    const auto eq = part.find('=');
    const auto type = eq == std::string::npos ? std::nullopt : util::parse_integer(part.substr(0, eq));
    // Types count from 1. The upper limit also bounds the resize below, so a mistyped number
    // cannot ask for a huge vector.
    if (!type || *type < 1 || *type > 10000)
      throw core::ValueError(fmt::format("'{}' is no 'type=element' pair such as 1=Si", part));
    if (static_cast<long long>(symbols.size()) < *type) symbols.resize(static_cast<std::size_t>(*type));
    std::string symbol = part.substr(eq + 1);
    symbol.erase(0, symbol.find_first_not_of(" \t"));
    symbols[*type - 1] = symbol;
  }
  return symbols;
}

double configured_cutoff_radius() {
  // Reading a configuration that is not there would create it: a command-line
  // run leaves the user's directory alone and takes the built-in value.
  const auto dir = config::config_dir();
  // With the error code a failed lookup counts as a missing file instead of throwing. Both files
  // have to be there before the configuration is read.
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / "config.cfg", ec) ||
      !std::filesystem::is_regular_file(dir / "config.spec", ec))
    return core::default_cutoff_radius;
  return config::config().Computation.std_cutoff_radius;
}

namespace {

// A pair given twice keeps the later length.
core::BondLengthMap parse_overrides(const std::vector<std::string>& bonds) {
  core::BondLengthMap lengths;
  for (const auto& text : bonds) {
    const auto [pair, length] = pipeline::parse_bond_override(text);
    lengths[pair] = length;
  }
  return lengths;
}

}  // namespace

// Each --bond takes exactly one value, so a file name after it is still read as the positional
// argument; take_all then collects the values of repeated options.
void add_bond_option(CLI::App* command, std::vector<std::string>& bonds) {
  command->add_option("--bond", bonds,
                      "Bond length of one element pair, e.g. --bond Si-O=2.0 (repeatable); with --save also "
                      "stored as atoms/bond_lengths")
      ->take_all()
      ->allow_extra_args(false);
}

// bonds only decides whether anything is saved; its text is not parsed again. The atoms must
// therefore come from a load with the same overrides. The session works on its own copy of them.
void save_bond_lengths(const std::string& structure_path, int frame, const core::Atoms& atoms,
                       const std::vector<std::string>& bonds) {
  if (bonds.empty()) return;
  pipeline::Session session;
  session.filepath = structure_path;
  session.frame_index = frame;
  session.results_dir = config::configured_result_dir();
  session.atoms = std::make_shared<core::Atoms>(atoms);
  const auto outcome = session.save_bond_lengths();
  const auto results = *session.results_path();
  if (outcome.kept) note("{}\n", outcome.message(results));
  note("Saved the bond lengths in {}\n", results.string());
}

std::string structure_file_help() {
  return "Structure file (" + core::File::structure_format_names() + "; also .gz, .bz2, .xz)";
}

namespace {

// remember has an effect only together with elements.
core::Atoms read_frame(core::io::InputFile& reader, int frame, const std::string& elements,
                       const core::BondLengthMap& overrides, bool remember) {
  pipeline::StructureOptions options(configured_cutoff_radius());
  if (!elements.empty()) {
    options.symbols = type_symbols(elements);
    options.remember_symbols = remember;
  }
  // There is nobody to ask in a command-line run, so this callback never returns an answer: both
  // paths throw.
  options.ask_elements = [](const pipeline::ElementQuestion& question) -> std::optional<pipeline::ElementAnswer> {
    // A present element file that could not be used is the error to report.
    if (!question.ignored_element_file.empty())
      throw core::FileError("Cannot read atom data.", question.ignored_element_file);
    throw core::FileError("Cannot read atom data.",
                          "no element symbols for the atom types: pass --types 1=Si,2=O (or --elements Si,O) or "
                          "put a .elm file beside the structure file");
  };
  core::Atoms atoms = pipeline::read_structure(reader, frame, options);
  if (!overrides.empty()) pipeline::apply_bond_lengths(atoms, overrides);
  return atoms;
}

}  // namespace

LoadedStructure load_structure(const std::string& path, int frame, const std::string& elements,
                               const std::vector<std::string>& bonds) {
  // Parsed before the file is opened, so a bad --bond value is found without reading the
  // structure.
  const core::BondLengthMap overrides = parse_overrides(bonds);
  auto reader = core::File::open(path);
  core::Atoms atoms = read_frame(*reader, frame, elements, overrides, true);
  return LoadedStructure{std::move(reader), std::move(atoms)};
}

// Lets a caller read several frames through one open reader; symbols given here are not
// remembered.
core::Atoms load_frame(core::io::InputFile& reader, int frame, const std::string& elements,
                       const std::vector<std::string>& bonds) {
  return read_frame(reader, frame, elements, parse_overrides(bonds), false);
}

}  // namespace vitrel::cli
