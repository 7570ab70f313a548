#include "pipeline/structure_input.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/element_file.hpp"
#include "core/io/input_file.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace msg = util::messages;

std::string element_symbols_problem(const std::vector<std::string>& symbols, int types) {
  for (int t = 0; t < types; ++t) {
    if (t >= static_cast<int>(symbols.size()) || symbols[static_cast<std::size_t>(t)].empty())
      return fmt::format("no element symbol for atom type {}", t + 1);
    const std::string& symbol = symbols[static_cast<std::size_t>(t)];
    const auto number = core::elements::find_number(symbol);
    if (!number || *number < 1) return fmt::format("'{}' (atom type {}) is no element symbol", symbol, t + 1);
  }
  return {};
}

namespace {

// Writes the symbols to the element file; a failure is a warning only.
void save_element_file(const std::string& elm, const std::vector<std::string>& symbols) {
  try {
    core::io::write_element_file(elm, symbols);
    msg::log("elm file was generated to save element data.", msg::LEVEL_INFO);
  } catch (const std::exception& e) {
    msg::log(fmt::format("The element symbols could not be saved: {}", e.what()), msg::LEVEL_WARNING);
  }
}

// The symbols of a present element file; absent (with a warning, so that
// the next source is tried) when it cannot be read or does not name an
// element for every type: a file of blank lines must not make a structure
// unloadable.
std::optional<std::vector<std::string>> element_file_symbols(const std::string& elm, int types) {
  std::string problem;
  std::vector<std::string> symbols;
  try {
    symbols = core::io::read_element_file(elm, types);
    problem = element_symbols_problem(symbols, types);
  } catch (const std::exception& e) {
    problem = e.what();
  }
  if (problem.empty()) return symbols;
  msg::log(fmt::format("The element file \"{}\" is ignored: {}.", elm, problem), msg::LEVEL_WARNING);
  return std::nullopt;
}

core::io::Symbols cfg_symbols(core::io::InputFile& reader, const StructureOptions& options) {
  const core::FileInfo& info = reader.info();
  const int types = info.nmol_types.value_or(0);
  const std::string elm = core::io::element_file_path(reader.path);
  if (options.symbols) {
    const std::vector<std::string>& symbols = *options.symbols;
    if (static_cast<int>(symbols.size()) < types)
      throw core::FileError("Cannot read atom data.", fmt::format("{} element symbol{} given for the {} atom types",
                                                                  symbols.size(), symbols.size() == 1 ? "" : "s",
                                                                  types));
    if (options.remember_symbols && reader.format() != "cfg") save_element_file(elm, symbols);
    return symbols;
  }
  if (std::filesystem::exists(std::filesystem::status(elm)))
    if (auto symbols = element_file_symbols(elm, types)) return std::move(*symbols);
  if (auto guess = reader.guess_type_symbols()) {
    msg::log(guess->note, msg::LEVEL_WARNING);
    return std::move(guess->symbols);
  }
  if (!options.ask_elements)
    throw core::FileError("Cannot read atom data.", "no element symbols for the atom types and no file " + elm);
  ElementQuestion question;
  for (int t = 0; t < types; ++t) question.counts.push_back(t < static_cast<int>(info.ni.size()) ? info.ni[t] : 0);
  auto answer = options.ask_elements(question);
  if (!answer) throw ElementsDeclined();
  if (const std::string problem = element_symbols_problem(answer->symbols, types); !problem.empty())
    throw core::FileError("Cannot read atom data.", problem);
  if (answer->save) save_element_file(elm, answer->symbols);
  return std::move(answer->symbols);
}

}  // namespace

core::Atoms read_structure(core::io::InputFile& reader, int frame, const StructureOptions& options) {
  core::io::Symbols symbols;
  try {
    if (reader.needs_type_symbols()) symbols = cfg_symbols(reader, options);
  } catch (...) {
    core::io::rethrow_naming_file(reader.path);
  }
  reader.default_radius = options.default_cutoff_radius;
  return reader.getatoms(frame, symbols);
}

}  // namespace vitrel::pipeline
