#pragma once
// Turns fuzz bytes into a VALID HDF5 file with hostile content, written with
// the HDF5 API: which groups, datasets, attributes and links exist where the
// readers look, with which ranks, shapes (up to absurd declared sizes through
// chunked storage that is never allocated), element types and values. Raw
// byte damage would mostly re-find faults inside the HDF5 library itself; this
// way every input reaches our readers.
//
// Layout of an input: one flag byte (bit 0 set: start from an empty file,
// else from the valid template of results_template.hpp), then operations
// until the bytes run out, each one byte of kind followed by its arguments
// (see the .cpp). Missing bytes read as zero, so every input decodes.
#include <filesystem>
#include <string_view>

namespace vitrel::fuzz {

void decode_results_file(std::string_view bytes, const std::filesystem::path& path);

}  // namespace vitrel::fuzz
