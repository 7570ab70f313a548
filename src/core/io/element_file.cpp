/*
 * Maps a structure path to the path of its element file, and reads or writes that file as one
 * symbol per line, leaving the file access itself to the regular-file helpers.
 */
#include "core/io/element_file.hpp"

#include <filesystem>
#include <string_view>

#include "core/io/compression.hpp"
#include "core/io/file_replacement.hpp"
#include "core/io/input_file.hpp"
#include "core/io/text_lines.hpp"

namespace vitrel::core::io {

std::string element_file_path(const std::string& structure_path) {
  return std::filesystem::path(without_compression_suffix(structure_path)).replace_extension(".elm").string();
}

std::vector<std::string> read_element_file(const std::string& path, int num_types) {
  const std::string text = read_regular_file(path);
  // A blank line still adds an empty symbol, so the lines after it keep matching their types.
  std::vector<std::string> symbols;
  LineReader lines(text);
  std::string_view line;
  while (static_cast<int>(symbols.size()) < num_types && lines.next(line)) symbols.emplace_back(trim(line));
  return symbols;
}

void write_element_file(const std::string& path, const std::vector<std::string>& symbols) {
  std::string text;
  for (const auto& symbol : symbols) text += symbol + '\n';
  replace_regular_file(path, text);
}

}  // namespace vitrel::core::io
