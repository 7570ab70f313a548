#pragma once
// The two text files of the PDF plot's "Export Data": prefix + "_Q.txt" with
// the structure factors and prefix + "_r.txt" with the real-space functions,
// every value "{:>10.7f}", columns separated by ", ".
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis_groups.hpp"

namespace vitrel::computation {

// "O - O", "O - Si", "Si - Si": the type pairs a <= b in pair order.
std::vector<std::string> pdf_pair_names(const std::vector<std::string>& symbols);

// File contents; data_name is the structure's display name (file base name).
std::string pdf_q_text(const core::PdfGroup& pdf, const std::vector<std::string>& pair_names,
                       const std::string& data_name);
std::string pdf_r_text(const core::PdfGroup& pdf, const std::vector<std::string>& pair_names,
                       const std::string& data_name);

// The chosen path without its file-name extension: /data/run.1/out.txt -> /data/run.1/out.
std::filesystem::path pdf_export_prefix(const std::filesystem::path& chosen);

// Writes prefix + "_Q.txt" and prefix + "_r.txt"; returns their paths. Throws
// FileSystemError when a file cannot be written.
std::pair<std::filesystem::path, std::filesystem::path> export_pdf_data(const std::filesystem::path& prefix,
                                                                        const core::PdfGroup& pdf,
                                                                        const std::vector<std::string>& pair_names,
                                                                        const std::string& data_name);

}  // namespace vitrel::computation
