#pragma once
// What the PDF page draws beyond its eight views: a total function by key
// (i(Q), D(r), T(r) ... with an optional windowed transform), and the partials
// in the Ashcroft-Langreth or Bhatia-Thornton formalism, each with the formula
// the page shows beside it.
#include <string>
#include <vector>

#include "computation/diffraction_functions.hpp"
#include "computation/pdf_plot.hpp"

namespace vitrel::computation {

// A total function as a plot: one curve, its label in the legend, its unit in
// the y label, room of a tenth above (and below a negative minimum).
PdfPlot function_plot(const ModelFunction& function);

enum class Formalism { FaberZiman, AshcroftLangreth, BhatiaThornton };
// "Faber-Ziman", "Ashcroft-Langreth", "Bhatia-Thornton", in enum order.
const std::vector<std::string>& formalism_names();
// The relation to the Faber-Ziman partials, for the page's formula line.
std::string formalism_formula(Formalism formalism);

// The partial S(Q) (or, `real_space`, g(r)) of a result in a formalism, one
// curve per pair ("NN", "NC", "CC" for Bhatia-Thornton, two types only:
// ValueError otherwise). `frac` the type fractions in pair-type order.
PdfPlot partial_plot(const core::PdfGroup& pdf, const std::vector<double>& frac, bool real_space,
                     Formalism formalism, const std::vector<std::string>& pair_names);

// The text export of a drawn plot: the usual header with `details` (the
// formula), then x and one column per curve, the y label (with its unit)
// naming the columns.
std::string drawn_plot_text(const PdfPlot& plot, const std::string& data_name,
                            const std::vector<std::string>& details);

}  // namespace vitrel::computation
