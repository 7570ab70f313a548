/*
 * Turns a structure file and the caller's options into atoms, settling first which element symbol
 * each numbered atom type gets. Control runs from read_structure through structure_symbols to
 * cfg_symbols, which tries its sources in turn and returns at the first that serves. Trouble with
 * an element file travels as text instead of an exception, so that the next source can still be
 * tried. Errors that do end the search leave through structure_symbols, which hands them to
 * rethrow_naming_file with the reader's path.
 */
#include "pipeline/structure_input.hpp"

#include <filesystem>
#include <string_view>
#include <variant>

#include <fmt/format.h>

#include "core/element_table.hpp"
#include "core/errors.hpp"
#include "core/io/element_file.hpp"
#include "core/io/input_file.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace msg = util::messages;

// Stops at the first type without a usable symbol. Only the first `types` entries are looked at,
// so surplus symbols pass, and zero types give no problem.
std::string element_symbols_problem(const std::vector<std::string>& symbols, int types) {
  for (int t = 0; t < types; ++t) {
    if (t >= static_cast<int>(symbols.size()) || symbols[static_cast<std::size_t>(t)].empty())
      return fmt::format("no element symbol for atom type {}", t + 1);
    const std::string& symbol = symbols[static_cast<std::size_t>(t)];
    const auto number = core::elements::find_number(symbol);
    // Being found in the table is not enough: an entry numbered below 1 is refused too.
    if (number && *number >= 1) continue;
    // The symbol may come from a file: keep the message printable and short.
    std::string shown;
    // At most 16 bytes are shown, and a byte outside printable ASCII becomes an escape: a line
    // feed reads \x0a. The cast to unsigned char keeps bytes from 0x80 up from turning negative
    // where char is signed.
    for (const char c : std::string_view(symbol).substr(0, 16)) {
      const auto u = static_cast<unsigned char>(c);
      shown += (u >= 0x20 && u < 0x7f) ? std::string(1, c) : fmt::format("\\x{:02x}", u);
    }
    return fmt::format("'{}' (atom type {}) is no element symbol", shown, t + 1);
  }
  return {};
}

namespace {

// Writes the symbols to the element file; a failure is a warning only.
void save_element_file(const std::string& elm, const std::vector<std::string>& symbols) {
  // The symbols are already in hand, so a failed write must not stop the reading.
  try {
    core::io::write_element_file(elm, symbols);
    msg::log("elm file was generated to save element data.", msg::LEVEL_INFO);
  } catch (const std::exception& e) {
    msg::log(fmt::format("The element symbols could not be saved: {}", e.what()), msg::LEVEL_WARNING);
  }
}

// The symbols of a present element file, else why they cannot be used
// (naming the file): a file of blank lines must not make a structure
// unloadable, so the caller goes on to the next source with a warning.
std::variant<std::vector<std::string>, std::string> element_file_symbols(const std::string& elm, int types) {
  const std::string name = std::filesystem::path(elm).filename().string();
  try {
    std::vector<std::string> symbols = core::io::read_element_file(elm, types);
    // Tested before the symbols themselves, so a short file is reported by its count: one symbol
    // for two types gives "names 1 of the 2 atom types".
    if (static_cast<int>(symbols.size()) < types)
      return fmt::format("{} names {} of the {} atom types, one per line", name, symbols.size(), types);
    if (const std::string problem = element_symbols_problem(symbols, types); !problem.empty())
      return fmt::format("{}: {}", name, problem);
    return symbols;
  } catch (const std::exception& e) {
    return fmt::format("{}: {}", name, e.what());
  }
}

core::io::Symbols cfg_symbols(core::io::InputFile& reader, const StructureOptions& options) {
  const core::FileInfo& info = reader.info();
  // Without a type count this is 0, and the count checks below then accept a list of any length.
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
  ElementQuestion question;
  if (std::filesystem::exists(std::filesystem::status(elm))) {
    auto found = element_file_symbols(elm, types);
    if (auto* symbols = std::get_if<std::vector<std::string>>(&found)) return std::move(*symbols);
    // Kept for two later uses: the question shows it to the user, and without a question it
    // becomes the reason for the refusal.
    question.ignored_element_file = std::get<std::string>(found);
    msg::log(fmt::format("The element file \"{}\" is ignored: {}.", elm, question.ignored_element_file),
             msg::LEVEL_WARNING);
  }
  if (auto guess = reader.guess_type_symbols()) {
    msg::log(guess->note, msg::LEVEL_WARNING);
    return std::move(guess->symbols);
  }
  if (!options.ask_elements)
    throw core::FileError("Cannot read atom data.", question.ignored_element_file.empty()
                                                        ? "no element symbols for the atom types and no file " + elm
                                                        : question.ignored_element_file);
  // Types beyond the end of info.ni count 0 atoms, which keeps one entry per type: three types
  // with counts 10 and 20 give 10, 20, 0.
  for (int t = 0; t < types; ++t) question.counts.push_back(t < static_cast<int>(info.ni.size()) ? info.ni[t] : 0);
  question.format = reader.format();
  question.file_name = std::filesystem::path(reader.path).filename().string();
  auto answer = options.ask_elements(question);
  if (!answer) throw ElementsDeclined();
  // Checked before saving, so an unusable answer never reaches the element file.
  if (const std::string problem = element_symbols_problem(answer->symbols, types); !problem.empty())
    throw core::FileError("Cannot read atom data.", problem);
  if (answer->save) save_element_file(elm, answer->symbols);
  return std::move(answer->symbols);
}

}  // namespace

std::optional<std::vector<std::string>> structure_symbols(core::io::InputFile& reader,
                                                          const StructureOptions& options) {
  core::io::Symbols symbols;
  try {
    if (reader.needs_type_symbols()) symbols = cfg_symbols(reader, options);
  } catch (...) {
    core::io::rethrow_naming_file(reader.path);
  }
  return symbols;
}

core::Atoms read_structure(core::io::InputFile& reader, int frame, const StructureOptions& options) {
  const core::io::Symbols symbols = structure_symbols(reader, options);
  // Set before getatoms because the radius is passed through the reader, not as an argument; it
  // stays set on the reader afterwards.
  reader.default_radius = options.default_cutoff_radius;
  return reader.getatoms(frame, symbols);
}

}  // namespace vitrel::pipeline
