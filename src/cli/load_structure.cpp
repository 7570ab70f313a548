#include <filesystem>

#include "cli/commands.hpp"
#include "config/configuration.hpp"
#include "core/errors.hpp"
#include "core/file.hpp"
#include "core/io/cfg_file.hpp"

namespace vitrel::cli {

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
  flush();
  return out;
}

double configured_cutoff_radius() {
  // Reading a configuration that is not there would create it: a command-line
  // run leaves the user's directory alone and takes the built-in value.
  const auto dir = config::config_dir();
  std::error_code ec;
  if (!std::filesystem::is_regular_file(dir / "config.cfg", ec) ||
      !std::filesystem::is_regular_file(dir / "config.spec", ec))
    return core::default_cutoff_radius;
  return config::config().Computation.std_cutoff_radius;
}

LoadedStructure load_structure(const std::string& path, int frame, const std::string& elements) {
  auto reader = core::File::open(path);
  reader->default_radius = configured_cutoff_radius();
  core::io::Symbols symbols;
  if (auto* cfg = dynamic_cast<core::io::CFGFile*>(reader.get())) {
    const int types = cfg->info().nmol_types.value_or(0);
    if (!elements.empty()) {
      symbols = split_symbols(elements);
    } else if (std::filesystem::exists(cfg->elements_path())) {
      symbols = cfg->readelements(types);
    }
    if (!symbols)
      throw core::FileError("Cannot read atom data.",
                            "no element symbols: put a .elm file beside the cfg file or pass --elements");
    if (static_cast<int>(symbols->size()) < types)
      throw core::FileError("Cannot read atom data.", "fewer element symbols than atom types in the cfg file");
  }
  core::Atoms atoms = reader->getatoms(frame, symbols);
  return LoadedStructure{std::move(reader), std::move(atoms)};
}

}  // namespace vitrel::cli
