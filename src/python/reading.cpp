/*
 * Reads frames of a structure file for scripts, with element symbols optionally given by the
 * caller. A one-off read opens a reader per call, while FrameReader keeps one open across calls;
 * both end in read_with, which sets the pipeline options and turns the question for missing
 * symbols into an error.
 */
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
    // The range check above comes first, so it also bounds this allocation. {2: "O"} grows the
    // list to two entries: index 0 stays empty and index 1 holds "O".
    if (static_cast<int>(symbols.size()) < type) symbols.resize(static_cast<std::size_t>(type));
    symbols[static_cast<std::size_t>(type - 1)] = symbol;
  }
  return symbols;
}

namespace {

std::unique_ptr<core::io::InputFile> open_existing(const std::string& path) {
  std::error_code ec;
  // With `ec` the check does not throw; a path whose status cannot be read counts as missing too.
  if (!std::filesystem::exists(path, ec)) throw MissingFile("No such file: '" + path + "'");
  return core::File::open(path);
}

core::Atoms read_with(core::io::InputFile& reader, int frame, const std::optional<std::vector<std::string>>& elements,
                      double cutoff_radius, bool remember) {
  pipeline::StructureOptions options(cutoff_radius);
  options.symbols = elements;
  options.remember_symbols = remember && elements.has_value();
  options.ask_elements = [](const pipeline::ElementQuestion&) -> std::optional<pipeline::ElementAnswer> {
    throw core::FileError("Cannot read atom data.",
                          "no element symbols for the atom types: pass types={1: 'Si', 2: 'O'} (or "
                          "elements=['Si', 'O']) or put a .elm file beside the structure file");
  };
  return pipeline::read_structure(reader, frame, options);
}

}  // namespace

core::Atoms read_frame(const std::string& path, int frame, const std::optional<std::vector<std::string>>& elements,
                       double cutoff_radius) {
  auto reader = open_existing(path);
  return read_with(*reader, frame, elements, cutoff_radius, true);
}

FrameReader::FrameReader(const std::string& path, std::optional<std::vector<std::string>> elements,
                         double cutoff_radius)
    : reader_(open_existing(path)), elements_(std::move(elements)), cutoff_radius_(cutoff_radius) {}

// Defined here because the header only forward-declares InputFile, and unique_ptr needs the
// complete type to delete it.
FrameReader::~FrameReader() = default;

core::Atoms FrameReader::read(int frame) {
  core::Atoms atoms = read_with(*reader_, frame, elements_, cutoff_radius_, !remembered_);
  // Set only after a successful read, so a first read that throws leaves the symbols to be
  // remembered by the next one.
  remembered_ = true;
  return atoms;
}

}  // namespace vitrel::python
