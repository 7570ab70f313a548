#include "python/reading.hpp"

#include <filesystem>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "pipeline/structure_input.hpp"

namespace vitrel::python {

std::vector<std::string> symbols_of_types(const std::map<int, std::string>& types) {
  std::vector<std::string> symbols;
  for (const auto& [type, symbol] : types) {
    if (type < 1 || type > 10000) throw core::ValueError("atom types run from 1 (to 10000)");
    if (static_cast<int>(symbols.size()) < type) symbols.resize(static_cast<std::size_t>(type));
    symbols[static_cast<std::size_t>(type - 1)] = symbol;
  }
  return symbols;
}

core::Atoms read_frame(const std::string& path, int frame, const std::optional<std::vector<std::string>>& elements,
                       double cutoff_radius) {
  std::error_code ec;
  if (!std::filesystem::exists(path, ec)) throw MissingFile("No such file: '" + path + "'");
  auto reader = core::File::open(path);
  pipeline::StructureOptions options(cutoff_radius);
  options.symbols = elements;
  options.remember_symbols = elements.has_value();
  options.ask_elements = [](const pipeline::ElementQuestion&) -> std::optional<pipeline::ElementAnswer> {
    throw core::FileError("Cannot read atom data.",
                          "no element symbols for the atom types: pass types={1: 'Si', 2: 'O'} (or "
                          "elements=['Si', 'O']) or put a .elm file beside the structure file");
  };
  return pipeline::read_structure(*reader, frame, options);
}

}  // namespace vitrel::python
