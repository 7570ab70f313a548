#pragma once
// The structure factors and correlation functions diffraction is reported in:
// Ashcroft-Langreth and Bhatia-Thornton partials from the Faber-Ziman ones,
// every total function under its usual name, and windowed Fourier transforms
// between S(Q) and the real-space functions. Q in 1/A, r in A, rho in atoms/A^3,
// scattering lengths in fm (their products / 100 in barn), form factors in
// electrons.
#include <optional>
#include <string>
#include <vector>

#include "core/analysis_groups.hpp"
#include "core/atoms.hpp"

namespace vitrel::computation {

// S_ab^AL = delta_ab + sqrt(c_a c_b) (S_ab^FZ - 1), pair columns in pair order;
// the same relation holds for any partial function that tends to 1 (g_ab(r)).
core::Table ashcroft_langreth(const core::Table& faber_ziman, const std::vector<double>& frac);

// Two element types (pairs 11, 12, 22) with fractions c1, c2: columns NN, NC, CC,
//   S_NN = c1^2 S11 + c2^2 S22 + 2 c1 c2 S12
//   S_NC = c1 c2 [c1 (S11 - S12) - c2 (S22 - S12)]
//   S_CC = c1 c2 [1 + c1 c2 (S11 + S22 - 2 S12)]
// Applied to g_ab(r) it gives the real-space counterparts, whose parts beyond
// their large-r limits (1, 0, c1 c2) transform into those of the S(Q).
// ValueError for anything but two types.
core::Table bhatia_thornton(const core::Table& faber_ziman, const std::vector<double>& frac);

enum class Window { None, Lorch };
// "none" or "lorch"; ValueError naming the choices otherwise.
Window window_from_name(const std::string& name);
// Lorch: sin(pi x / xmax) / (pi x / xmax) for x < xmax, 0 beyond; None: 1 up to xmax.
double window_value(Window window, double x, double xmax);

// G(r) = (2/pi) * integral_{q_0}^{qmax} Q [S(Q) - 1] M(Q) sin(Q r) dQ by the
// trapezoid rule over the grid points Q <= qmax (M the window, its width qmax).
// The grid needs two points at or below qmax.
std::vector<double> sq_to_Gr(const std::vector<double>& q, const std::vector<double>& sq,
                             const std::vector<double>& r, double qmax, Window window);
// S(Q) = 1 + (4 pi rho / Q) * integral_{r_0}^{rmax} r [g(r) - 1] W(r) sin(Q r) dr,
// trapezoid rule over the grid points r <= rmax (W the window, its width rmax).
std::vector<double> gr_to_sq(const std::vector<double>& r, const std::vector<double>& gr,
                             const std::vector<double>& q, double rho, double rmax, Window window);

// A Q-to-r transform asked for: its Q max (default: the last Q point) and window.
struct TransformChoice {
  std::optional<double> qmax;
  Window window = Window::None;
};

// What the totals need of the composition: type fractions in pair-type order,
// <b> = sum c_a b_a (fm), <f(Q)> = sum c_a f_a(Q) on the Q grid, rho (1/A^3).
struct Composition {
  std::vector<std::string> symbols;
  std::vector<double> frac;
  double rho = 0;
  double mean_b = 0;
  std::vector<double> mean_f;
};
Composition composition(const core::Atoms& atoms, const std::vector<double>& q);

struct ModelFunction {
  std::string key, label, unit, formula;
  bool real_space = false;
  std::vector<double> x, y;
};

// Total functions by key (table in diffraction_functions.cpp, shown by --help):
// neutron_/xray_ sq, fq, iq; neutron_ gr, Gr, Dr, Tr, Gpr; xray_ gr, Gr.
// Real-space functions come from the histogram's g(r), or with `transform`
// from the windowed transform of the S(Q) up to its Q max (X-ray ones always
// from the transform). ValueError for an unknown key.
ModelFunction model_function(const core::PdfGroup& pdf, const Composition& composition, const std::string& key,
                             const std::optional<TransformChoice>& transform = std::nullopt);
const std::vector<std::string>& model_function_keys();
// The label of a key ("Neutron i(Q)"); ValueError for an unknown one.
std::string model_function_label(const std::string& key);
// "formula [unit]" of a key; ValueError for an unknown one.
std::string model_function_formula(const std::string& key);
// One line per key: "key  formula [unit]", for help texts and the README.
std::string model_function_help();

// Fills the formalism and weight fields of `pdf` from its partials.
void add_formalisms(core::PdfGroup& pdf, const core::Atoms& atoms);

}  // namespace vitrel::computation
