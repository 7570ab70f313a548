/*
 * Turns computed diffraction functions into plot descriptions and writes such a plot as text. A
 * total function becomes a plot of one curve, while the partials start from the ordinary
 * Faber-Ziman plot and have their curves, name and y label replaced when another formalism is
 * chosen. The y limits are taken from the curves, so they are set once the curves are in place.
 * The text export reads the finished plot and computes no function values itself.
 */
#include "computation/diffraction_plot.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// The first value seeds both extremes, so a curve that stays above zero starts its axis at its own
// minimum, not at 0. Extremes of -2 and 3 give limits of -2.2 and 3.3; without any values both
// limits are 0.
void set_limits(PdfPlot& plot) {
  bool first = true;
  double low = 0, high = 0;
  for (const auto& curve : plot.curves)
    for (const double v : curve) {
      low = first ? v : std::min(low, v);
      high = first ? v : std::max(high, v);
      first = false;
    }
  plot.ymin = low < 0 ? 1.1 * low : low;
  plot.ymax = 1.1 * high;
}

}  // namespace

PdfPlot function_plot(const ModelFunction& f) {
  PdfPlot plot;
  plot.name = f.label;
  plot.real_space = f.real_space;
  plot.x_label = f.real_space ? "r (Angstrom)" : "Q (Angstrom^(-1))";
  plot.y_label = f.unit.empty() ? f.label : fmt::format("{} ({})", f.label, f.unit);
  plot.x = f.x;
  plot.legend = {f.label};
  plot.curves = {f.y};
  set_limits(plot);
  return plot;
}

const std::vector<std::string>& formalism_names() {
  static const std::vector<std::string> names = {"Faber-Ziman", "Ashcroft-Langreth", "Bhatia-Thornton"};
  return names;
}

std::string formalism_formula(Formalism formalism) {
  switch (formalism) {
    case Formalism::AshcroftLangreth:
      return "S_ab^AL = delta_ab + sqrt(c_a c_b) (S_ab^FZ - 1)";
    case Formalism::BhatiaThornton:
      return "S_NN = c1^2 S11 + c2^2 S22 + 2 c1 c2 S12, S_NC = c1 c2 [c1 (S11 - S12) - c2 (S22 - S12)], "
             "S_CC = c1 c2 [1 + c1 c2 (S11 + S22 - 2 S12)]";
    default:
      return "S(Q) = sum_ab w_ab S_ab(Q), S_ab -> 1 at large Q";
  }
}

PdfPlot partial_plot(const core::PdfGroup& pdf, const std::vector<double>& frac, bool real_space,
                     Formalism formalism, const std::vector<std::string>& pair_names) {
  PdfPlot plot = pdf_plot(pdf, real_space ? "Partial g(r)" : "Partial S(Q)", pair_names);
  if (formalism == Formalism::FaberZiman) return plot;
  const core::Table& faber_ziman = real_space ? pdf.partial_gr : pdf.partial_sq;
  const char* what = real_space ? "g" : "S";
  const char* x = real_space ? "r" : "Q";
  core::Table table;
  if (formalism == Formalism::AshcroftLangreth) {
    // The stored S(Q) when it is there; g(r) by the same relation.
    table = !real_space && pdf.partial_sq_ashcroft_langreth.columns == faber_ziman.columns
                ? pdf.partial_sq_ashcroft_langreth
                : ashcroft_langreth(faber_ziman, frac);
    plot.name = fmt::format("Ashcroft-Langreth {}_ab({})", what, x);
  } else {
    // For anything but two types this throws, and the caller gets no half-converted plot.
    table = bhatia_thornton(faber_ziman, frac);
    plot.name = fmt::format("Bhatia-Thornton {}({})", what, x);
    // The three columns no longer stand for element pairs, so the pair legend from pdf_plot has to
    // go. The Ashcroft-Langreth branch keeps that legend because its columns stay in pair order.
    plot.legend = {fmt::format("{}_NN({})", what, x), fmt::format("{}_NC({})", what, x),
                   fmt::format("{}_CC({})", what, x)};
  }
  plot.y_label = plot.name;
  // The table holds one row per grid point and one column per function, while the plot wants one
  // vector per curve, hence the swapped indices in the copy.
  plot.curves.assign(table.columns, std::vector<double>(table.rows));
  for (std::size_t p = 0; p < table.columns; ++p)
    for (std::size_t k = 0; k < table.rows; ++k) plot.curves[p][k] = table(k, p);
  // The limits that came with the plot belong to the Faber-Ziman values and would not fit the
  // converted curves.
  set_limits(plot);
  return plot;
}

std::string drawn_plot_text(const PdfPlot& plot, const std::string& data_name,
                            const std::vector<std::string>& details) {
  std::string text = plot_export_header(plot.name, data_name, details);
  text += plot.x_label;
  // A single curve is headed by the y label alone, several by the y label and their legend entry.
  // Curves beyond the end of the legend are numbered from 1.
  for (std::size_t c = 0; c < plot.curves.size(); ++c)
    text += plot.curves.size() == 1 ? fmt::format(", {}", plot.y_label)
                                    : fmt::format(", {}: {}", plot.y_label,
                                                  c < plot.legend.size() ? plot.legend[c] : std::to_string(c + 1));
  text += "\n";
  for (std::size_t k = 0; k < plot.x.size(); ++k) {
    text += fmt::format("{:>10.7f}", plot.x[k]);
    // A curve shorter than x is filled up with 0, which keeps the number of columns the same in
    // each row.
    for (const auto& curve : plot.curves) text += fmt::format(", {:>12.7f}", k < curve.size() ? curve[k] : 0.0);
    text += "\n";
  }
  return text;
}

}  // namespace vitrel::computation
