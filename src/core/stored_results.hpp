#pragma once
// Everything the program reads from a results file, read and checked in one
// go: the structure, the rings (indices within the atoms), the cavity groups
// and every analysis group (checked against the structure). The command line's
// `results` command, the file tab's reload and the check before an update all
// read a file through this.
#include <filesystem>
#include <memory>

#include "core/analysis_groups.hpp"
#include "core/results_file.hpp"

namespace vitrel::core {

struct StoredResults {
  std::unique_ptr<ResultsFile> file;  // every stored analysis

  template <typename A>
  const std::optional<typename A::Record>& analysis() const {
    return file->analyses.get<A>();
  }
};

// FileError "Cannot read results." with the cause when anything is missing,
// malformed or inconsistent.
StoredResults read_stored_results(const std::filesystem::path& path);

}  // namespace vitrel::core
