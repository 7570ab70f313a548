#pragma once
// The structure file formats the program writes, one table for the command
// line's `convert` and the desktop's File > Export: label, extensions and the
// writer of one frame.
#include <span>
#include <string>
#include <string_view>

#include "core/atoms.hpp"

namespace vitrel::core::io {

struct StructureWriter {
  std::string_view label;                   // menu text
  std::span<const std::string_view> extensions;  // lower case with the dot; the first is the default
  // Writes one frame to `path`; `source` is the file it came from (some formats note it).
  void (*write)(const Atoms& atoms, const std::string& path, const std::string& source);
};

const std::span<const StructureWriter> structure_writers();

// The writer for an output path by its extension (compared without case), or
// a file named POSCAR / CONTCAR; null for any other name.
const StructureWriter* writer_for_path(const std::string& path);

// "XYZ file (*.xyz), ..." for messages that name what can be written.
std::string writer_format_list();

}  // namespace vitrel::core::io
