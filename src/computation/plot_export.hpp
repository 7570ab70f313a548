#pragma once
// The text files of the plot pages' and dialogs' "Export Data": one header
// naming the program version and the data file, then the page's own columns,
// written in one go.
#include <filesystem>
#include <string>
#include <vector>

namespace vitrel::computation {

// The PDF exports keep their title and the version on one line.
enum class TitleBreak { own_line, same_line };

// title, "  computed by VITREL ver.{version} ", an empty line, "Data file
// name: {name} ", one "{detail} " line per detail, two empty lines.
std::string plot_export_header(const std::string& title, const std::string& data_name,
                               const std::vector<std::string>& details = {},
                               TitleBreak title_break = TitleBreak::own_line);

// Writes the text as it is (binary, no newline translation); FileSystemError
// naming the path when it cannot be written.
void write_plot_export(const std::filesystem::path& path, const std::string& text);

}  // namespace vitrel::computation
