/*
 * Builds ready-to-draw plots (curves, legends, axis labels, y range) from a PDF result, chosen by
 * display name. One constant table describes the stored functions, and the plain plot function
 * looks the name up there and copies the data out. The comparison function adds two F(Q) plots
 * that are not stored but derived from the S(Q) plots. A second table maps short keys to the same
 * display names, so the spellings in both tables and in the comparison code must agree exactly.
 */
#include "computation/pdf_plot.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// Exactly one of the two member pointers is set in each entry, and pairs tells which: true means
// table, false means single. A wrong flag would dereference a null member pointer.
struct PlotKind {
  const char* name;
  bool real_space;
  bool pairs;
  // Multiply the lowest and highest curve value to give the axis limits; 1.0 puts the limit on the
  // data itself.
  double ymin_factor, ymax_factor;
  const char* y_label;
  std::vector<double> core::PdfGroup::*single;  // the curve of a total function
  core::Table core::PdfGroup::*table;           // the columns of a pair plot
};

// The order here is also the order of pdf_plot_names() and of the names listed in error messages.
const PlotKind plot_kinds[] = {
    {"X-ray S(Q)", false, false, 1.1, 1.1, "Structure factor (X-ray) S(Q)", &core::PdfGroup::sq_xray, nullptr},
    {"Neutron S(Q)", false, false, 1.1, 1.1, "Structure factor (Neutron) S(Q)", &core::PdfGroup::sq_neutron,
     nullptr},
    {"Partial S(Q)", false, true, 1.1, 1.1, "Partial structure factor S(Q)", nullptr, &core::PdfGroup::partial_sq},
    {"Neutron g(r)", true, false, 1.0, 1.1, "Atomic PDF (Neutron) g(r)", &core::PdfGroup::gr_neutron, nullptr},
    {"Partial g(r)", true, true, 1.0, 1.1, "Partial PDF g(r)", nullptr, &core::PdfGroup::partial_gr},
    {"Neutron G(r)", true, false, 1.0, 1.1, "Reduced PDF (Neutron) G(r)", &core::PdfGroup::Gr_neutron, nullptr},
    {"Neutron T(r)", true, false, 1.0, 1.0, "Total correlation function (Neutron) T(r)",
     &core::PdfGroup::Tr_neutron, nullptr},
    {"Neutron N(r)", true, false, 1.0, 1.0, "Radial distribution function (Neutron) N(r)",
     &core::PdfGroup::Nr_neutron, nullptr},
};

}  // namespace

const std::vector<std::string>& pdf_plot_names() {
  // Built once on first use; the returned reference stays valid until the program exits.
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const PlotKind& kind : plot_kinds) all.emplace_back(kind.name);
    return all;
  }();
  return names;
}

PdfPlot pdf_plot(const core::PdfGroup& pdf, const std::string& name, const std::vector<std::string>& pair_names) {
  // The match is exact and case-sensitive, which keeps "Neutron g(r)" and "Neutron G(r)" apart.
  const auto found =
      std::find_if(std::begin(plot_kinds), std::end(plot_kinds), [&](const PlotKind& k) { return name == k.name; });
  if (found == std::end(plot_kinds))
    throw core::ValueError(fmt::format("Unknown PDF plot \"{}\" (one of: {})", name, fmt::join(pdf_plot_names(), ", ")));
  const PlotKind& kind = *found;
  PdfPlot plot;
  plot.name = kind.name;
  plot.real_space = kind.real_space;
  plot.pair_plot = kind.pairs;
  plot.x_label = kind.real_space ? "r (Angstrom)" : "Q (Angstrom^(-1))";
  plot.y_label = kind.y_label;
  plot.x = kind.real_space ? pdf.r : pdf.q;
  if (kind.pairs) {
    const core::Table& table = pdf.*kind.table;
    for (std::size_t p = 0; p < table.columns; ++p) {
      std::vector<double> y(table.rows);
      for (std::size_t k = 0; k < table.rows; ++k) y[k] = table(k, p);
      plot.curves.push_back(std::move(y));
      // A short name list is accepted: with two names and three columns, the third curve is called
      // "pair 3".
      plot.legend.push_back(p < pair_names.size() ? pair_names[p] : fmt::format("pair {}", p + 1));
    }
  } else {
    plot.curves.push_back(pdf.*kind.single);
    plot.legend.push_back(kind.name);
  }
  // Seeds both limits from the first value, so a curve lying wholly above zero does not get 0 as
  // its low. Without any values both stay 0.
  bool first = true;
  double low = 0, high = 0;
  for (const auto& curve : plot.curves)
    for (double v : curve) {
      low = first ? v : std::min(low, v);
      high = first ? v : std::max(high, v);
      first = false;
    }
  plot.ymin = kind.ymin_factor * low;
  plot.ymax = kind.ymax_factor * high;
  return plot;
}

namespace {

// Keys are case-sensitive too: neutron_gr and neutron_Gr name different functions. The two F(Q)
// entries are known to pdf_comparison_plot but not to pdf_plot.
const std::pair<const char*, const char*> function_keys[] = {
    {"xray_sq", "X-ray S(Q)"},      {"neutron_sq", "Neutron S(Q)"}, {"partial_sq", "Partial S(Q)"},
    {"neutron_gr", "Neutron g(r)"}, {"partial_gr", "Partial g(r)"}, {"neutron_Gr", "Neutron G(r)"},
    {"neutron_tr", "Neutron T(r)"}, {"neutron_nr", "Neutron N(r)"}, {"neutron_fq", "Neutron F(Q)"},
    {"xray_fq", "X-ray F(Q)"},
};

}  // namespace

const std::vector<std::string>& pdf_comparison_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all = pdf_plot_names();
    all.emplace_back("Neutron F(Q)");
    all.emplace_back("X-ray F(Q)");
    return all;
  }();
  return names;
}

PdfPlot pdf_comparison_plot(const core::PdfGroup& pdf, const std::string& name,
                            const std::vector<std::string>& pair_names) {
  const bool neutron = name == "Neutron F(Q)";
  if (!neutron && name != "X-ray F(Q)") {
    // Checked here although pdf_plot would also reject the name, so that the message lists the
    // F(Q) names as well.
    if (std::find(pdf_plot_names().begin(), pdf_plot_names().end(), name) == pdf_plot_names().end())
      throw core::ValueError(
          fmt::format("Unknown PDF plot \"{}\" (one of: {})", name, fmt::join(pdf_comparison_names(), ", ")));
    return pdf_plot(pdf, name, pair_names);
  }
  // The plot holds its own copy of the single S(Q) curve, so it can be rewritten in place without
  // touching pdf.
  PdfPlot plot = pdf_plot(pdf, neutron ? "Neutron S(Q)" : "X-ray S(Q)", pair_names);
  plot.name = name;
  plot.legend = {name};
  plot.y_label = neutron ? "Reduced structure factor (Neutron) F(Q)" : "Reduced structure factor (X-ray) F(Q)";
  std::vector<double>& y = plot.curves.front();
  // F(Q) = Q (S(Q) - 1): at Q = 2, S = 1.5 gives 1.0 and S = 0.25 gives -1.5.
  for (std::size_t k = 0; k < y.size() && k < plot.x.size(); ++k) y[k] = plot.x[k] * (y[k] - 1.0);
  // The limits taken over from S(Q) no longer fit and are recomputed; values from -1.5 to 1.0 give
  // -1.65 to 1.1. An empty curve has no extremes to dereference and keeps the 0 limits.
  if (!y.empty()) {
    const auto [low, high] = std::minmax_element(y.begin(), y.end());
    plot.ymin = 1.1 * *low;
    plot.ymax = 1.1 * *high;
  }
  return plot;
}

// Accepts either spelling and returns the display name, so "xray_sq" and "X-ray S(Q)" both give
// "X-ray S(Q)"; anything else gives nullopt.
std::optional<std::string> pdf_function_name(const std::string& key_or_name) {
  for (const auto& [key, name] : function_keys)
    if (key_or_name == key || key_or_name == name) return std::string(name);
  return std::nullopt;
}

std::string pdf_function_keys() {
  std::vector<std::string> keys;
  for (const auto& entry : function_keys) keys.emplace_back(entry.first);
  return fmt::format("{}", fmt::join(keys, ", "));
}

}  // namespace vitrel::computation
