#pragma once
// The eight views of a PDF result shown by the PDF page and drawn by the
// command line: their data, legends, axis labels and automatic y range.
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

}  // namespace vitrel::computation
