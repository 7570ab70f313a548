/*
 * Opens a results file for reading and hands on what it holds, unless both its name and its atoms
 * are absent.
 */
#include "core/stored_results.hpp"

#include "core/errors.hpp"

namespace vitrel::core {

StoredResults read_stored_results(const std::filesystem::path& path) {
  StoredResults stored;
  stored.file = std::make_unique<ResultsFile>(path, ResultsFile::Mode::Read);
  if (!stored.file->name && !stored.file->atoms)
    throw FileError("Cannot read results.", "no structure in " + path.string());
  return stored;
}

}  // namespace vitrel::core
