#pragma once
// The element file beside an RMC cfg file ("model.cfg" -> "model.elm"): the cfg
// atom types carry no element names, so line t of this file names type t. The
// one reader and writer of it; both touch regular files only.
#include <string>
#include <vector>

namespace vitrel::core::io {

// The structure path without its last extension, plus ".elm" (a compression
// suffix is dropped first: model.dump.gz -> model.elm).
std::string element_file_path(const std::string& structure_path);

// The symbols of the first `num_types` lines, each stripped of surrounding
// white space; a shorter file gives fewer symbols. FileSystemError (naming the
// path) when it is missing or not a regular file.
std::vector<std::string> read_element_file(const std::string& path, int num_types);

// One symbol and a line break per line, replacing the file as a whole.
// FileSystemError "Cannot write <path>: <reason>" on failure.
void write_element_file(const std::string& path, const std::vector<std::string>& symbols);

}  // namespace vitrel::core::io
