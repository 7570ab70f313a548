/*
 * Turns one PDF result into two comma-separated texts, one over Q and one over r, and writes them
 * to disk. The names made from the element symbols label the partial columns, so both text
 * builders check the arrays against those names and the axis length before they index row by row.
 * The header block and the file writing come from the shared plot export code.
 */
#include "computation/pdf_export.hpp"


#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

std::string preamble(const char* title, const std::string& data_name) {
  return plot_export_header(title, data_name, {}, TitleBreak::same_line);
}

// The width 10 is a minimum: 1.5 is padded to " 1.5000000", while -123.5 widens the column to
// "-123.5000000" instead of being cut.
void append_value(std::string& line, double value, bool first) {
  if (!first) line += ", ";
  line += fmt::format("{:>10.7f}", value);
}

// Table cells are read up to the axis length and the number of names, so both sizes must match
// exactly; two elements, for example, need three columns.
void require_columns(const core::Table& table, std::size_t rows, const std::vector<std::string>& pair_names) {
  if (table.rows != rows || table.columns != pair_names.size())
    throw core::ValueError("The PDF result does not match its pair names");
}

}  // namespace

// b starts at a, so each unordered pair appears once, like pairs included: n symbols give n(n+1)/2
// names, six for three. The symbols must come in the order the table columns use, since names meet
// columns by position only.
std::vector<std::string> pdf_pair_names(const std::vector<std::string>& symbols) {
  std::vector<std::string> names;
  for (std::size_t a = 0; a < symbols.size(); ++a)
    for (std::size_t b = a; b < symbols.size(); ++b) names.push_back(symbols[a] + " - " + symbols[b]);
  return names;
}

std::string pdf_q_text(const core::PdfGroup& pdf, const std::vector<std::string>& pair_names,
                       const std::string& data_name) {
  const std::size_t nq = pdf.q.size();
  require_columns(pdf.partial_sq, nq, pair_names);
  if (pdf.sq_xray.size() != nq || pdf.sq_neutron.size() != nq)
    throw core::ValueError("The PDF result has no structure factors");
  std::string text = preamble("Structure factor functions", data_name);
  std::string header = "Structure factor (X-ray) S(Q), Structure factor (Neutron) S(Q)";
  for (const auto& name : pair_names) header += fmt::format(", Partial structure factor S(Q) ({})", name);
  text += header + "\n";
  for (std::size_t i = 0; i < nq; ++i) {
    std::string line;
    append_value(line, pdf.q[i], true);
    append_value(line, pdf.sq_xray[i], false);
    append_value(line, pdf.sq_neutron[i], false);
    for (std::size_t p = 0; p < pair_names.size(); ++p) append_value(line, pdf.partial_sq(i, p), false);
    text += line + "\n";
  }
  return text;
}

std::string pdf_r_text(const core::PdfGroup& pdf, const std::vector<std::string>& pair_names,
                       const std::string& data_name) {
  const std::size_t nr = pdf.r.size();
  require_columns(pdf.partial_gr, nr, pair_names);
  // gr_neutron and Gr_neutron differ only in the case of one letter but hold g(r) and G(r), two
  // separate columns.
  if (pdf.gr_neutron.size() != nr || pdf.Gr_neutron.size() != nr || pdf.Tr_neutron.size() != nr ||
      pdf.Nr_neutron.size() != nr)
    throw core::ValueError("The PDF result has no real-space functions");
  std::string text = preamble("PDF functions", data_name);
  std::string header =
      "Atomic PDF (Neutron) g(r), Reduced atomic PDF (Neutron) G(r), Total correlation function (Neutron) T(r), "
      "Radial distribution function (Neutron) N(r)";
  for (const auto& name : pair_names) header += fmt::format(", Partial PDF g(r) ({})", name);
  text += header + "\n";
  for (std::size_t k = 0; k < nr; ++k) {
    std::string line;
    append_value(line, pdf.r[k], true);
    append_value(line, pdf.gr_neutron[k], false);
    append_value(line, pdf.Gr_neutron[k], false);
    append_value(line, pdf.Tr_neutron[k], false);
    append_value(line, pdf.Nr_neutron[k], false);
    for (std::size_t p = 0; p < pair_names.size(); ++p) append_value(line, pdf.partial_gr(k, p), false);
    text += line + "\n";
  }
  return text;
}

// Only the last extension goes: out.tar.gz becomes out.tar, and a name without a dot stays as it
// is.
std::filesystem::path pdf_export_prefix(const std::filesystem::path& chosen) {
  std::filesystem::path prefix = chosen;
  return prefix.replace_extension();
}

std::pair<std::filesystem::path, std::filesystem::path> export_pdf_data(const std::filesystem::path& prefix,
                                                                        const core::PdfGroup& pdf,
                                                                        const std::vector<std::string>& pair_names,
                                                                        const std::string& data_name) {
  // Both texts are built first, so a size mismatch in either one throws before a file is touched.
  const std::string q_text = pdf_q_text(pdf, pair_names, data_name);
  const std::string r_text = pdf_r_text(pdf, pair_names, data_name);
  std::filesystem::path q_path = prefix, r_path = prefix;
  // += extends the file name itself, where /= would start a new path component.
  q_path += "_Q.txt";
  r_path += "_r.txt";
  write_plot_export(q_path, q_text);
  write_plot_export(r_path, r_text);
  return {q_path, r_path};
}

}  // namespace vitrel::computation
