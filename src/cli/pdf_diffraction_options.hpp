#pragma once
// The pdf command's choice of total function by key (i(Q), D(r), T(r), G'(r),
// ...) and of the windowed Q-to-r transform that makes the model's real-space
// functions carry the same truncation ripples as measured ones.
#include <filesystem>
#include <optional>
#include <string>

#include "computation/diffraction_functions.hpp"
#include "computation/pdf_plot.hpp"

namespace CLI {
class App;
}

namespace vitrel::cli {

struct DiffractionOptions {
  double qmax_transform = 0;
  std::string window = "none";
  bool qmax_given = false, window_given = false;
  bool transform() const { return qmax_given || window_given; }
};

// --qmax-transform and --window; call note_given() in the command's callback.
void add_diffraction_options(CLI::App* command, DiffractionOptions& options);
void note_given(CLI::App* command, DiffractionOptions& options);
// The lines of --function's help that name the total functions with their formulas.
std::string diffraction_function_help();

// Whether `function` is a total-function key (or its label) answered here.
bool is_diffraction_function(const std::string& function);

// ValueError when a transform is asked for a function it does not change.
void check_transform_choice(const std::string& function, const DiffractionOptions& options);

// The curve of `function` when it is a total-function key, or a total real-space
// view with a transform asked for; absent for the views pdf_comparison_plot draws.
// ValueError when a transform is asked for a function it does not change.
std::optional<computation::PdfPlot> diffraction_plot(const core::PdfGroup& pdf, const core::Atoms& atoms,
                                                     const std::string& function, const DiffractionOptions& options);

// The total-function key of `function`: itself, or that of the built-in view it equals.
std::optional<std::string> diffraction_key(const std::string& function);

// PREFIX_KEY.txt: x and the function, the formula and units in the header.
std::filesystem::path export_diffraction_function(const std::filesystem::path& prefix, const std::string& key,
                                                  const computation::PdfPlot& plot, const std::string& data_name);
// PREFIX_formalisms.txt: Q, the Ashcroft-Langreth partials, Bhatia-Thornton NN NC CC
// (two element types), the X-ray weights per pair; the neutron weights in the header.
std::filesystem::path export_formalisms(const std::filesystem::path& prefix, const core::PdfGroup& pdf,
                                        const std::vector<std::string>& pair_names, const std::string& data_name);

}  // namespace vitrel::cli
