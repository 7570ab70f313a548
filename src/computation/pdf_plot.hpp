#pragma once
// The eight views of a PDF result shown by the PDF page and drawn by the
// command line: their data, legends, axis labels and automatic y range.
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"

namespace vitrel::computation {

struct PdfPlot {
  std::string name;
  bool real_space = false;  // x is r, else Q
  bool pair_plot = false;   // one curve per type pair
  std::string x_label, y_label;
  std::vector<double> x;
  std::vector<std::vector<double>> curves;
  std::vector<std::string> legend;
  // min and max over every curve, each multiplied by the plot's factor
  // (1.1 where the view leaves room; a negative minimum moves further down).
  double ymin = 0, ymax = 0;
};

// "X-ray S(Q)", "Neutron S(Q)", "Partial S(Q)", "Neutron g(r)", "Partial g(r)",
// "Neutron G(r)", "Neutron T(r)", "Neutron N(r)".
const std::vector<std::string>& pdf_plot_names();

// Throws core::ValueError for a name not in pdf_plot_names().
PdfPlot pdf_plot(const core::PdfGroup& pdf, const std::string& name, const std::vector<std::string>& pair_names);

// The eight views and the reduced structure factors F(Q) = Q [S(Q) - 1]
// ("Neutron F(Q)", "X-ray F(Q)"), the form much measured data comes in.
const std::vector<std::string>& pdf_comparison_names();
// pdf_plot, or an F(Q) from the S(Q) of its kind; ValueError for other names.
PdfPlot pdf_comparison_plot(const core::PdfGroup& pdf, const std::string& name,
                            const std::vector<std::string>& pair_names);

// A name of pdf_comparison_names() for itself or its short key ("xray_sq",
// "neutron_sq", "partial_sq", "neutron_gr", "partial_gr", "neutron_Gr",
// "neutron_tr", "neutron_nr", "neutron_fq", "xray_fq"); absent when unknown.
std::optional<std::string> pdf_function_name(const std::string& key_or_name);
// "xray_sq, neutron_sq, ..." for help texts.
std::string pdf_function_keys();

}  // namespace vitrel::computation
