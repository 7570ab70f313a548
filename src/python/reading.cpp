/*
 * Reads one frame for a script: the path is checked first, then the pipeline reads the opened
 * file.
 */
#include "python/reading.hpp"

#include <filesystem>

#include "core/errors.hpp"
#include "core/file.hpp"
#include "pipeline/structure_input.hpp"

namespace vitrel::python {

core::Atoms read_frame(const std::string& path, int frame, const std::optional<std::vector<std::string>>& elements,
                       double cutoff_radius) {
  std::error_code ec;
  // With `ec` a failed lookup returns false instead of throwing, so it too ends as MissingFile.
  if (!std::filesystem::exists(path, ec)) throw MissingFile("No such file: '" + path + "'");
  auto reader = core::File::open(path);
  pipeline::StructureOptions options(cutoff_radius);
  options.symbols = elements;
  // Throws instead of answering, so a script never waits for input.
  options.ask_elements = [](const pipeline::ElementQuestion&) -> std::optional<pipeline::ElementAnswer> {
    throw core::FileError("Cannot read atom data.",
                          "no element symbols: put a .elm file beside the cfg file or pass elements=[...]");
  };
  return pipeline::read_structure(*reader, frame, options);
}

}  // namespace vitrel::python
