/*
 * Converts computed structure factors and pair distribution functions into other formalisms and
 * normalisations. Sine transforms between Q and r share one scheme: the grid is cut at a maximum,
 * trapezoid weights and a window are folded into the integrand, and the sum is then taken per
 * output point. A static table of function kinds drives the lookup, the labels and the help text,
 * while model_function holds the arithmetic that belongs to each key. It relies on a Composition
 * computed beforehand, on the result's own Q grid where the X-ray i(Q) is wanted. The added
 * formalisms are written back into the PdfGroup.
 */
#include "computation/diffraction_functions.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <tbb/parallel_for.h>

#include "computation/scattering_data.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

constexpr double pi = 3.14159265358979323846;

// Returns the number of element types after checking that the table has one column per unordered
// pair, e.g. 3 columns for 2 types or 6 for 3. Callers index the columns without further checks.
std::size_t types_of(const core::Table& partials, const std::vector<double>& frac) {
  const std::size_t n = frac.size();
  if (partials.columns != n * (n + 1) / 2)
    throw core::ValueError(fmt::format("{} element fractions need {} pair columns, not {}", n, n * (n + 1) / 2,
                                       partials.columns));
  return n;
}

// Trapezoid weights of the grid points x_0 ... x_{m-1} (m >= 2).
std::vector<double> trapezoid(const std::vector<double>& x, std::size_t m) {
  std::vector<double> w(m, 0.0);
  // Each interval gives half its width to both of its ends, so uneven grids work: x = 0, 1, 3
  // yields weights 0.5, 1.5, 1.0, which add up to the full length 3.
  for (std::size_t i = 0; i + 1 < m; ++i) {
    const double h = 0.5 * (x[i + 1] - x[i]);
    w[i] += h;
    w[i + 1] += h;
  }
  return w;
}

// Returns how many leading points lie within xmax, so x must be ascending. The small relative
// tolerance keeps a last point that rounding has pushed just above xmax. An xmax beyond the grid
// selects all points, and the integral then ends at the last one.
std::size_t points_up_to(const std::vector<double>& x, double xmax, const char* what) {
  if (!(std::isfinite(xmax) && xmax > 0)) throw core::ValueError(fmt::format("{} must be a positive number", what));
  std::size_t m = 0;
  while (m < x.size() && x[m] <= xmax * (1 + 1e-12)) ++m;
  // Two points are the least that form one trapezoid interval.
  if (m < 2)
    throw core::ValueError(fmt::format("{} {:.6g} leaves fewer than two grid points to transform", what, xmax));
  return m;
}

// (2/pi) sum_i w_i Q_i [S_i - 1] M_i kernel(Q_i, r): the window folded into the weights.
std::vector<double> weighted_integrand(const std::vector<double>& q, const std::vector<double>& sq, double qmax,
                                       Window window, std::size_t& m) {
  if (sq.size() != q.size()) throw core::ValueError("one S(Q) value per Q point is needed");
  m = points_up_to(q, qmax, "The transform's Q max");
  std::vector<double> f = trapezoid(q, m);
  // Everything that does not depend on r is multiplied in once here, leaving only the sine kernel
  // for the loops over r. The caller gets the number of usable points through m.
  for (std::size_t i = 0; i < m; ++i) f[i] *= (2.0 / pi) * q[i] * (sq[i] - 1.0) * window_value(window, q[i], qmax);
  return f;
}

// g(r) = 1 + G(r) / (4 pi rho r), at r = 0 the limit of the same integral.
std::vector<double> sq_to_gr(const std::vector<double>& q, const std::vector<double>& sq,
                             const std::vector<double>& r, double qmax, Window window, double rho) {
  std::size_t m = 0;
  const std::vector<double> f = weighted_integrand(q, sq, qmax, window, m);
  std::vector<double> g(r.size());
  for (std::size_t k = 0; k < r.size(); ++k) {
    double sum = 0;
    // For r going to 0, sin(Qr) / r tends to Q, so the first grid point needs no division by zero.
    for (std::size_t i = 0; i < m; ++i)
      sum += f[i] * (r[k] > 0 ? std::sin(q[i] * r[k]) / r[k] : q[i]);
    // The kernel already carries the 1/r, which is why only 4 pi rho is divided out here.
    g[k] = 1.0 + sum / (4.0 * pi * rho);
  }
  return g;
}

// The formula is display text and is never evaluated. The key does matter to the arithmetic:
// model_function takes the radiation from the part before the underscore and the function from the
// part after it, so a new row also needs a matching branch there. An empty unit means
// dimensionless.
struct FunctionKind {
  const char* key;
  const char* label;
  const char* unit;
  const char* formula;
};

// The order of the rows is the order in which keys and help lines are listed.
const FunctionKind function_kinds[] = {
    {"neutron_sq", "Neutron S(Q)", "", "S(Q) = sum_ab w_ab S_ab(Q), Faber-Ziman partials"},
    {"neutron_fq", "Neutron F(Q)", "1/A", "F(Q) = Q [S(Q) - 1]"},
    {"neutron_iq", "Neutron i(Q)", "barn/sr/atom", "i(Q) = <b>^2 [S(Q) - 1], <b> = sum_a c_a b_a"},
    {"xray_sq", "X-ray S(Q)", "", "S(Q) = sum_ab w_ab(Q) S_ab(Q), w_ab = (2 - d_ab) c_a c_b f_a f_b / <f>^2"},
    {"xray_fq", "X-ray F(Q)", "1/A", "F(Q) = Q [S(Q) - 1]"},
    {"xray_iq", "X-ray i(Q)", "electrons^2/atom", "i(Q) = <f(Q)>^2 [S(Q) - 1], <f> = sum_a c_a f_a(Q)"},
    {"neutron_gr", "Neutron g(r)", "", "g(r) = 1 + sum_ab w_ab [g_ab(r) - 1]"},
    {"neutron_Gr", "Neutron G(r)", "1/A^2", "G(r) = 4 pi rho r [g(r) - 1] (PDFgui's)"},
    {"neutron_Dr", "Neutron D(r)", "barn/A^2", "D(r) = 4 pi rho r sum_ab c_a c_b b_a b_b [g_ab(r) - 1]"},
    {"neutron_Tr", "Neutron T(r), Keen", "barn/A^2", "T(r) = D(r) + 4 pi rho r <b>^2"},
    {"neutron_Gpr", "Neutron G'(r)", "", "G'(r) = sum_ab c_a c_b b_a b_b [g_ab(r) - 1] / <b>^2 = g(r) - 1"},
    {"xray_gr", "X-ray g(r)", "", "g(r) = 1 + G(r) / (4 pi rho r), from the X-ray S(Q)"},
    {"xray_Gr", "X-ray G(r)", "1/A^2", "G(r) = (2/pi) int Q [S(Q) - 1] M(Q) sin(Qr) dQ of the X-ray S(Q)"},
};

// Accepts either the key or the label, compared exactly; case matters because neutron_gr and
// neutron_Gr are different functions. The pointer refers to static data and stays valid.
const FunctionKind* find_kind(const std::string& key) {
  for (const FunctionKind& kind : function_kinds)
    if (key == kind.key || key == kind.label) return &kind;
  return nullptr;
}

}  // namespace

core::Table ashcroft_langreth(const core::Table& faber_ziman, const std::vector<double>& frac) {
  const std::size_t n = types_of(faber_ziman, frac);
  core::Table out = faber_ziman;
  // The column p advances together with b, giving the order 11, 12, ..., 1n, 22, ...; it must
  // match the pair order of the input table.
  std::size_t p = 0;
  for (std::size_t a = 0; a < n; ++a)
    for (std::size_t b = a; b < n; ++b, ++p) {
      const double c = std::sqrt(frac[a] * frac[b]), delta = a == b ? 1.0 : 0.0;
      for (std::size_t i = 0; i < out.rows; ++i)
        out.values[i * out.columns + p] = delta + c * (faber_ziman(i, p) - 1.0);
    }
  return out;
}

// Combines the three partials of a binary system into number-number, number-concentration and
// concentration-concentration columns, in that order. When all partials are 1 the row becomes 1,
// 0, c1 c2; for fractions 0.25 and 0.75 that is 1, 0, 0.1875.
core::Table bhatia_thornton(const core::Table& faber_ziman, const std::vector<double>& frac) {
  if (types_of(faber_ziman, frac) != 2)
    throw core::ValueError(fmt::format("Bhatia-Thornton partials need two element types, not {}", frac.size()));
  const double c1 = frac[0], c2 = frac[1];
  core::Table out{faber_ziman.rows, 3, std::vector<double>(faber_ziman.rows * 3)};
  for (std::size_t i = 0; i < out.rows; ++i) {
    const double s11 = faber_ziman(i, 0), s12 = faber_ziman(i, 1), s22 = faber_ziman(i, 2);
    out.values[i * 3 + 0] = c1 * c1 * s11 + c2 * c2 * s22 + 2 * c1 * c2 * s12;
    out.values[i * 3 + 1] = c1 * c2 * (c1 * (s11 - s12) - c2 * (s22 - s12));
    out.values[i * 3 + 2] = c1 * c2 * (1.0 + c1 * c2 * (s11 + s22 - 2 * s12));
  }
  return out;
}

Window window_from_name(const std::string& name) {
  if (name == "none") return Window::None;
  if (name == "lorch") return Window::Lorch;
  throw core::ValueError(fmt::format("Unknown window '{}'; choose none or lorch", name));
}

// The Lorch window is sin(t) / t with t = pi x / xmax: 1 at x = 0, about 0.637 at half of xmax and
// 0 at xmax.
double window_value(Window window, double x, double xmax) {
  // Same tolerance as in points_up_to, so a point kept there is not cut off here.
  if (x > xmax * (1 + 1e-12)) return 0.0;
  if (window == Window::None || x == 0) return 1.0;
  const double t = pi * x / xmax;
  // A point within the tolerance above xmax has t slightly over pi, where the sine turns negative;
  // it is set to exactly 0.
  return t >= pi ? 0.0 : std::sin(t) / t;
}

std::vector<double> sq_to_Gr(const std::vector<double>& q, const std::vector<double>& sq,
                             const std::vector<double>& r, double qmax, Window window) {
  std::size_t m = 0;
  const std::vector<double> f = weighted_integrand(q, sq, qmax, window, m);
  std::vector<double> G(r.size());
  // The r points are independent: each task only reads f and q and writes its own G[k], so no
  // locking is needed.
  tbb::parallel_for(std::size_t{0}, r.size(), [&](std::size_t k) {
    double sum = 0;
    for (std::size_t i = 0; i < m; ++i) sum += f[i] * std::sin(q[i] * r[k]);
    G[k] = sum;
  });
  return G;
}

std::vector<double> gr_to_sq(const std::vector<double>& r, const std::vector<double>& gr,
                             const std::vector<double>& q, double rho, double rmax, Window window) {
  if (gr.size() != r.size()) throw core::ValueError("one g(r) value per r point is needed");
  if (!(std::isfinite(rho) && rho > 0)) throw core::ValueError("the number density must be a positive number");
  const std::size_t m = points_up_to(r, rmax, "The transform's r max");
  std::vector<double> f = trapezoid(r, m);
  // The integrand is 4 pi rho r [g(r) - 1] times the window, so the tail where g is 1 adds
  // nothing.
  for (std::size_t k = 0; k < m; ++k) f[k] *= 4.0 * pi * rho * r[k] * (gr[k] - 1.0) * window_value(window, r[k], rmax);
  std::vector<double> s(q.size());
  for (std::size_t i = 0; i < q.size(); ++i) {
    // Q = 0 is refused because the sum is divided by Q below; the negated test also catches NaN.
    if (!(q[i] > 0)) throw core::ValueError("the Q points of an r-to-Q transform must be positive");
    double sum = 0;
    for (std::size_t k = 0; k < m; ++k) sum += f[k] * std::sin(q[i] * r[k]);
    s[i] = 1.0 + sum / q[i];
  }
  return s;
}

// Gathers the concentration averages <b> and <f(Q)> that set the scale of i(Q), D(r) and T(r).
// Every element needs both neutron and X-ray data, even if just one radiation is used later.
// mean_f has one value per point of q and fits only that grid.
Composition composition(const core::Atoms& atoms, const std::vector<double>& q) {
  Composition c;
  c.symbols = atoms.symbols;
  c.frac = atoms.frac;
  c.rho = atoms.rho();
  for (std::size_t a = 0; a < c.symbols.size(); ++a) {
    const NeutronData* record = Neutron().first(c.symbols[a]);
    if (!record) throw core::KeyError(fmt::format("No neutron scattering length for element {}", c.symbols[a]));
    c.mean_b += c.frac[a] * record->bc;
  }
  c.mean_f.assign(q.size(), 0.0);
  for (std::size_t a = 0; a < c.symbols.size(); ++a) {
    if (!Xray().contains(c.symbols[a]) || !Xray()[c.symbols[a]].has_data)
      throw core::KeyError(fmt::format("No X-ray form factor for element {}", c.symbols[a]));
    const XrayData& record = Xray()[c.symbols[a]];
    // The form factor takes (Q / 4 pi)^2, the square of sin(theta) / lambda: Q = 4 pi gives the
    // argument 1.
    for (std::size_t i = 0; i < q.size(); ++i)
      c.mean_f[i] += c.frac[a] * record.form_factor(q[i] * q[i] / (16.0 * pi * pi));
  }
  return c;
}

const std::vector<std::string>& model_function_keys() {
  // Built once on the first call; the returned reference stays valid for the rest of the program.
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> all;
    for (const FunctionKind& kind : function_kinds) all.emplace_back(kind.key);
    return all;
  }();
  return keys;
}

std::string model_function_label(const std::string& key) {
  const FunctionKind* kind = find_kind(key);
  if (!kind) throw core::ValueError(fmt::format("Unknown function '{}'", key));
  return kind->label;
}

std::string model_function_formula(const std::string& key) {
  const FunctionKind* kind = find_kind(key);
  if (!kind) throw core::ValueError(fmt::format("Unknown function '{}'", key));
  // The test looks at the first character of the unit, so dimensionless functions get no empty
  // brackets.
  return fmt::format("{}{}", kind->formula, *kind->unit ? fmt::format(" [{}]", kind->unit) : "");
}

std::string model_function_help() {
  std::string text;
  for (const FunctionKind& kind : function_kinds)
    text += fmt::format("  {:<12} {}{}\n", kind.key, kind.formula, *kind.unit ? fmt::format(" [{}]", kind.unit) : "");
  return text;
}

// Looks up the kind, then follows one of two paths: Q-space functions are scaled point by point
// from the stored S(Q), while real-space functions first obtain g(r) and derive the rest from it.
ModelFunction model_function(const core::PdfGroup& pdf, const Composition& composition, const std::string& key,
                             const std::optional<TransformChoice>& transform) {
  const FunctionKind* kind = find_kind(key);
  if (!kind)
    throw core::ValueError(fmt::format("Unknown function '{}'; choose one of: {}", key,
                                       fmt::join(model_function_keys(), ", ")));
  // Takes the key from the table row, so a caller who passed a label still gets the key back.
  ModelFunction out{kind->key, kind->label, kind->unit, kind->formula, false, {}, {}};
  const std::string name = kind->key;
  const bool neutron = name.starts_with("neutron_");
  const std::string what = name.substr(name.find('_') + 1);
  const std::vector<double>& sq = neutron ? pdf.sq_neutron : pdf.sq_xray;
  if (what == "sq" || what == "fq" || what == "iq") {
    out.x = pdf.q;
    out.y.resize(pdf.q.size());
    // Only this function reads mean_f, so a Composition made for another Q grid is accepted for
    // all the others.
    if (!neutron && what == "iq" && composition.mean_f.size() != pdf.q.size())
      throw core::ValueError("the X-ray i(Q) needs <f(Q)> on the Q grid of the result");
    // One barn is 100 fm^2: a mean length of 5 fm gives 25 / 100 = 0.25 barn.
    const double b2 = composition.mean_b * composition.mean_b / 100.0;  // fm^2 -> barn
    for (std::size_t i = 0; i < pdf.q.size(); ++i) {
      const double s = sq[i];
      out.y[i] = what == "sq"  ? s
                 : what == "fq" ? pdf.q[i] * (s - 1.0)
                 : neutron      ? b2 * (s - 1.0)
                                : composition.mean_f[i] * composition.mean_f[i] * (s - 1.0);
    }
    return out;
  }
  out.real_space = true;
  out.x = pdf.r;
  const double rho = composition.rho;
  std::vector<double> g;
  // X-ray real-space functions go through the transform even when none was asked for, then without
  // a window and up to the last Q point. Neutron functions use the stored g(r) unless a transform
  // is given.
  if (transform || !neutron) {
    const double qmax = transform && transform->qmax ? *transform->qmax : pdf.q.back();
    g = sq_to_gr(pdf.q, sq, pdf.r, qmax, transform ? transform->window : Window::None, rho);
  } else {
    g = pdf.gr_neutron;
  }
  const double b2 = composition.mean_b * composition.mean_b / 100.0;
  out.y.resize(pdf.r.size());
  for (std::size_t k = 0; k < pdf.r.size(); ++k) {
    // The factor r makes G zero at r = 0 whatever g is there.
    const double G = 4.0 * pi * rho * pdf.r[k] * (g[k] - 1.0);
    // T uses g instead of g - 1, which equals D + 4 pi rho r <b>^2 without computing D first. The
    // last branch takes whatever suffix is left, at present just Gpr.
    out.y[k] = what == "gr"   ? g[k]
               : what == "Gr" ? G
               : what == "Dr" ? b2 * G
               : what == "Tr" ? b2 * 4.0 * pi * rho * pdf.r[k] * g[k]
                              : g[k] - 1.0;  // Gpr
  }
  return out;
}

// Needs partial_sq and q to be filled already, with the pair columns in the order of
// atoms.symbols.
void add_formalisms(core::PdfGroup& pdf, const core::Atoms& atoms) {
  pdf.weights_neutron = ncoeff(atoms.symbols, atoms.frac, true);
  pdf.weights_xray = xcoeff(atoms.symbols, atoms.frac, pdf.q, 3);
  pdf.partial_sq_ashcroft_langreth = ashcroft_langreth(pdf.partial_sq, atoms.frac);
  // Bhatia-Thornton partials exist for two elements only; other structures get a table with the Q
  // rows but no columns rather than the ValueError.
  pdf.sq_bhatia_thornton =
      atoms.symbols.size() == 2 ? bhatia_thornton(pdf.partial_sq, atoms.frac) : core::Table{pdf.q.size(), 0, {}};
}

}  // namespace vitrel::computation
