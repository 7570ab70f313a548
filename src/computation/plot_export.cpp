/*
 * Builds the header block shared by the plot exports and writes finished text to disk, turning a
 * failed write into an exception.
 */
#include "computation/plot_export.hpp"

#include <fstream>

#include <fmt/format.h>

#include "core/errors.hpp"
#include "util/version.hpp"

namespace vitrel::computation {

std::string plot_export_header(const std::string& title, const std::string& data_name,
                               const std::vector<std::string>& details, TitleBreak title_break) {
  std::string text = title + (title_break == TitleBreak::own_line ? "\n" : "");
  text += fmt::format("  computed by VITREL ver.{:} \n\n", vitrel::version);
  text += fmt::format("Data file name: {:} \n", data_name);
  for (const auto& line : details) text += line + " \n";
  return text + "\n\n";
}

void write_plot_export(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary);
  if (out) out << text;
  // Closing flushes the buffer, so an error such as a full disk may show up only now; the stream
  // is therefore tested afterwards.
  out.close();
  if (!out) throw core::FileSystemError(fmt::format("Cannot write file '{}'", path.string()));
}

}  // namespace vitrel::computation
