#include "pipeline/structure_input.hpp"

#include <filesystem>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "core/io/element_file.hpp"
#include "core/io/input_file.hpp"
#include "util/messages.hpp"

namespace vitrel::pipeline {

namespace msg = util::messages;

namespace {

core::io::Symbols cfg_symbols(core::io::InputFile& reader, const StructureOptions& options) {
  const core::FileInfo& info = reader.info();
  const int types = info.nmol_types.value_or(0);
  std::vector<std::string> symbols;
  std::string from_file;  // the element file the symbols came from, if any
  if (options.symbols) {
    symbols = *options.symbols;
    if (options.remember_symbols && reader.format() != "cfg") {
      try {
        core::io::write_element_file(core::io::element_file_path(reader.path), symbols);
      } catch (const std::exception& e) {
        msg::log(fmt::format("The element symbols could not be saved: {}", e.what()), msg::LEVEL_WARNING);
      }
    }
  } else if (const std::string elm = core::io::element_file_path(reader.path);
             std::filesystem::exists(std::filesystem::status(elm))) {
    symbols = core::io::read_element_file(elm, types);
    from_file = std::filesystem::path(elm).filename().string();
    msg::log("elm file was generated to save element data.", msg::LEVEL_INFO);
  } else if (auto guess = reader.guess_type_symbols()) {
    symbols = std::move(guess->symbols);
    msg::log(guess->note, msg::LEVEL_WARNING);
  } else {
    if (!options.ask_elements)
      throw core::FileError("Cannot read atom data.", "no element symbols for the atom types and no file " + elm);
    ElementQuestion question;
    for (int t = 0; t < types; ++t) question.counts.push_back(t < static_cast<int>(info.ni.size()) ? info.ni[t] : 0);
    question.format = reader.format();
    question.file_name = std::filesystem::path(reader.path).filename().string();
    auto answer = options.ask_elements(question);
    if (!answer) throw ElementsDeclined();
    symbols = std::move(answer->symbols);
    if (answer->save) {
      try {
        core::io::write_element_file(elm, symbols);
      } catch (const std::exception& e) {
        msg::log(fmt::format("The element symbols could not be saved: {}", e.what()), msg::LEVEL_WARNING);
      }
    }
  }
  if (static_cast<int>(symbols.size()) < types)
    throw core::FileError("Cannot read atom data.",
                          from_file.empty() ? fmt::format("{} element symbol{} given for the {} atom types",
                                                          symbols.size(), symbols.size() == 1 ? "" : "s", types)
                                            : fmt::format("{} names {} of the {} atom types, one per line", from_file,
                                                          symbols.size(), types));
  return symbols;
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
