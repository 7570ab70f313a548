/*
 * Opens the file twice, first for the structure and then for the analysis groups, which are read
 * against those atoms.
 */
#include "core/stored_results.hpp"

#include "core/errors.hpp"

namespace vitrel::core {

StoredResults read_stored_results(const std::filesystem::path& path) {
  StoredResults stored;
  stored.file = std::make_unique<ResultsFile>(path, ResultsFile::Mode::Read);
  // A name alone passes, so the atoms pointer used below may be null.
  if (!stored.file->name && !stored.file->atoms)
    throw FileError("Cannot read results.", "no structure in " + path.string());
  try {
    auto file = h5::File::open(path, h5::File::Mode::ReadOnly);
    stored.analyses = read_analysis_groups(file.root(), stored.file->atoms.get());
  } catch (const std::exception& e) {
    throw FileError("Cannot read results.", e.what());
  }
  return stored;
}

}  // namespace vitrel::core
