/*
 * Adds total scattering functions to the pdf command: its options, the check of a transform
 * request, the curve itself and two text exports. A function can be named by its key or by a
 * built-in view, and model_key brings both to one key that the check, the curve and the file name
 * share. The options are registered first, note_given records after parsing which were typed, and
 * only then can the check and diffraction_plot be used. The formalisms export stands apart and
 * depends on the computed group alone.
 */
#include "cli/pdf_diffraction_options.hpp"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <fmt/format.h>

#include "computation/plot_export.hpp"
#include "core/errors.hpp"

namespace vitrel::cli {

namespace {

// Decides by the ending alone and minds the case: xray_gr and neutron_Gpr pass, neutron_sq does
// not. A new real-space key with another ending has to be added here, or its transform is refused.
bool real_space_key(const std::string& key) {
  return key.ends_with("gr") || key.ends_with("Gr") || key.ends_with("Dr") || key.ends_with("Tr") ||
         key.ends_with("Gpr");
}

// The total-function key of `function`, or of a built-in view it equals
// (the histogram's g(r) and G(r) are the same functions).
std::optional<std::string> model_key(const std::string& function) {
  const auto& keys = computation::model_function_keys();
  if (std::find(keys.begin(), keys.end(), function) != keys.end()) return function;
  // A view that is not in this table has no key, so a transform asked for it is refused. "X-ray
  // S(Q)" gives xray_sq, while "Partial g(r)" gives nothing.
  static const std::pair<const char*, const char*> views[] = {
      {"Neutron g(r)", "neutron_gr"}, {"Neutron G(r)", "neutron_Gr"}, {"Neutron S(Q)", "neutron_sq"},
      {"X-ray S(Q)", "xray_sq"},     {"Neutron F(Q)", "neutron_fq"}, {"X-ray F(Q)", "xray_fq"}};
  for (const auto& [view, key] : views)
    if (function == view) return std::string(key);
  return std::nullopt;
}

}  // namespace

// The parser keeps references to the fields, so options must live until parsing is over.
void add_diffraction_options(CLI::App* command, DiffractionOptions& options) {
  command->add_option("--qmax-transform", options.qmax_transform,
                      "real-space total of --function from the transform of its S(Q) up to this Q, 1/Angstrom: "
                      "G(r) = (2/pi) int Q [S(Q) - 1] M(Q) sin(Qr) dQ (default Q max: the last Q point)")
      ->check(CLI::PositiveNumber);
  // By the formula in the help text, lorch falls from 1 at Q = 0 to about 0.64 at half of Qmax and
  // to 0 at Qmax, while none cuts off sharply there.
  command->add_option("--window", options.window,
                      "window M(Q) of that transform: none, or lorch (sin(pi Q/Qmax) / (pi Q/Qmax))")
      ->check(CLI::IsMember({"none", "lorch"}))
      ->capture_default_str();
}

// Call it after parsing. Both fields hold a value even when nothing was typed, so only the option
// count can tell; "--window none" counts as given although it equals a possible default.
void note_given(CLI::App* command, DiffractionOptions& options) {
  options.qmax_given = command->count("--qmax-transform") > 0;
  options.window_given = command->count("--window") > 0;
}

std::string diffraction_function_help() {
  // Begins with a semicolon because the caller appends it to the help sentence of --function.
  return "; total functions (rho = N/V, c fractions, b scattering lengths in fm, <b> = sum c b, "
         "w the weights; T(r) of neutron_tr is T(r)/<b>^2):\n" +
         computation::model_function_help();
}

// True for keys only: neutron_sq passes, but the equal view "Neutron S(Q)" does not, and so keeps
// its ordinary plot unless a transform is asked for.
bool is_diffraction_function(const std::string& function) {
  const auto& keys = computation::model_function_keys();
  return std::find(keys.begin(), keys.end(), function) != keys.end();
}

void check_transform_choice(const std::string& function, const DiffractionOptions& options) {
  // Without a transform request any function is acceptable, even one that has no key.
  if (!options.transform()) return;
  const auto key = model_key(function);
  if (!key || !real_space_key(*key))
    throw core::ValueError(fmt::format(
        "--qmax-transform and --window change the total real-space functions only (neutron_gr, neutron_Gr, "
        "neutron_Dr, neutron_Tr, neutron_Gpr, xray_gr, xray_Gr), not '{}'",
        function));
}

// A key yields a curve in any case, a built-in view only when a transform is asked for; otherwise
// the result is empty and the caller draws the view itself. Throws a ValueError when the transform
// does not fit the function.
std::optional<computation::PdfPlot> diffraction_plot(const core::PdfGroup& pdf, const core::Atoms& atoms,
                                                     const std::string& function, const DiffractionOptions& options) {
  const bool own = is_diffraction_function(function);
  if (!own && !options.transform()) return std::nullopt;
  check_transform_choice(function, options);
  // Never empty here: either the function is itself a key, or the check above has just passed with
  // a transform and so found one.
  const auto key = model_key(function);
  std::optional<computation::TransformChoice> transform;
  if (options.transform())
    transform = computation::TransformChoice{
        options.qmax_given ? std::optional<double>(options.qmax_transform) : std::nullopt,
        computation::window_from_name(options.window)};
  const computation::ModelFunction f =
      computation::model_function(pdf, computation::composition(atoms, pdf.q), *key, transform);
  computation::PdfPlot plot;
  plot.name = f.label;
  plot.real_space = f.real_space;
  plot.x_label = f.real_space ? "r (Angstrom)" : "Q (Angstrom^(-1))";
  plot.y_label = f.unit.empty() ? f.label : fmt::format("{} ({})", f.label, f.unit);
  plot.x = f.x;
  plot.legend = {f.label};
  plot.curves = {f.y};
  // An empty curve has no smallest or largest element to read, so the limits then keep their
  // initial values.
  if (!f.y.empty()) {
    const auto [low, high] = std::minmax_element(f.y.begin(), f.y.end());
    // A tenth of headroom is added: a curve from -2 to 3 gets limits of -2.2 and 3.3. A lowest
    // value of zero or above is used unchanged.
    plot.ymin = *low < 0 ? 1.1 * *low : *low;
    plot.ymax = 1.1 * *high;
  }
  // The name also heads the text export, so the cut and window are recorded there: a limit of 20
  // with lorch adds " (Q max 20, lorch window)". An untyped limit is shown as the last Q point.
  if (transform)
    plot.name += fmt::format(" (Q max {:.6g}, {} window)", transform->qmax.value_or(pdf.q.back()), options.window);
  return plot;
}

std::optional<std::string> diffraction_key(const std::string& function) { return model_key(function); }

// Writes the first curve of the plot as two columns, so x and that curve need equal lengths. The
// key becomes part of the name: prefix glass and key neutron_Gr give glass_neutron_Gr.txt.
std::filesystem::path export_diffraction_function(const std::filesystem::path& prefix, const std::string& key,
                                                  const computation::PdfPlot& plot, const std::string& data_name) {
  const std::filesystem::path path = prefix.string() + "_" + key + ".txt";
  std::string text =
      computation::plot_export_header(plot.name, data_name, {computation::model_function_formula(key)});
  text += fmt::format("{}, {}\n", plot.x_label, plot.y_label);
  for (std::size_t k = 0; k < plot.x.size(); ++k)
    text += fmt::format("{:>10.7f}, {:>12.7f}\n", plot.x[k], plot.curves.front()[k]);
  computation::write_plot_export(path, text);
  return path;
}

std::filesystem::path export_formalisms(const std::filesystem::path& prefix, const core::PdfGroup& pdf,
                                        const std::vector<std::string>& pair_names, const std::string& data_name) {
  std::vector<std::string> details;
  std::string weights = "Neutron weights (normalised, sum 1):";
  // Stops at the shorter of the two lists, so no weight is printed without a pair name.
  for (std::size_t p = 0; p < pdf.weights_neutron.size() && p < pair_names.size(); ++p)
    weights += fmt::format(" {} {:.7f}", pair_names[p], pdf.weights_neutron[p]);
  details.push_back(weights);
  std::string text = computation::plot_export_header("Structure factor formalisms", data_name, details);
  std::string header = "Q (Angstrom^(-1))";
  for (const auto& name : pair_names) header += fmt::format(", Ashcroft-Langreth S(Q) ({})", name);
  // Three Bhatia-Thornton columns mark a binary system. The same flag steers the header and the
  // rows, which keeps the columns under their titles.
  const bool binary = pdf.sq_bhatia_thornton.columns == 3;
  if (binary) header += ", Bhatia-Thornton S_NN(Q), S_NC(Q), S_CC(Q)";
  for (const auto& name : pair_names) header += fmt::format(", X-ray weight ({})", name);
  text += header + "\n";
  for (std::size_t i = 0; i < pdf.q.size(); ++i) {
    std::string line = fmt::format("{:>10.7f}", pdf.q[i]);
    // The titles were counted by pair_names but the values by the matrix, so both must have the
    // same number and order of pairs. The X-ray weights below follow the same rule, and they are
    // given per row because they vary with Q.
    for (std::size_t p = 0; p < pdf.partial_sq_ashcroft_langreth.columns; ++p)
      line += fmt::format(", {:>10.7f}", pdf.partial_sq_ashcroft_langreth(i, p));
    if (binary)
      for (std::size_t c = 0; c < 3; ++c) line += fmt::format(", {:>10.7f}", pdf.sq_bhatia_thornton(i, c));
    for (std::size_t p = 0; p < pdf.weights_xray.columns; ++p)
      line += fmt::format(", {:>10.7f}", pdf.weights_xray(i, p));
    text += line + "\n";
  }
  const std::filesystem::path path = prefix.string() + "_formalisms.txt";
  computation::write_plot_export(path, text);
  return path;
}

}  // namespace vitrel::cli
