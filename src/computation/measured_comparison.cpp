/*
 * Compares a measured curve with the model function of the same quantity. The quantity table links
 * names, model keys and labels; from it the model is computed in the measured quantity, and the
 * non-oscillating part is subtracted from both curves before agreement and peak positions are
 * found. The resulting Comparison keeps the full model curve together with that part as a straight
 * line in x. The report lines and the text export are then written from the Comparison and the
 * measured curve, so both must come from the same comparison.
 */
#include "computation/measured_comparison.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "computation/plot_export.hpp"
#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

constexpr double pi = 3.14159265358979323846;

// One row of the table that ties a quantity to its names and texts. `name` is what users type and
// `key` what the model functions are looked up by; the two differ for S(Q) - 1, which has no model
// key of its own.
struct QuantityKind {
  MeasuredQuantity quantity;
  const char* name;
  const char* key;  // the model function's key without its radiation
  const char* description;
  const char* oscillating;  // what R is computed on
  const char* label;        // for choosers
};

// The row order is the order in which the names are listed to users, and the first row doubles as
// the fallback of kind_of.
const QuantityKind quantity_kinds[] = {
    {MeasuredQuantity::Iq, "iq", "iq", "i(Q) = <b>^2 [S(Q) - 1] (barn/sr/atom; X-ray: <f(Q)>^2 [S(Q) - 1])", "i(Q)", "i(Q)"},
    {MeasuredQuantity::Fq, "fq", "fq", "F(Q) = Q [S(Q) - 1] (1/A)", "F(Q)", "F(Q)"},
    {MeasuredQuantity::Sq, "sq", "sq", "S(Q), tending to 1", "S(Q) - 1", "S(Q)"},
    {MeasuredQuantity::SqMinus1, "sq-1", "sq", "S(Q) - 1, tending to 0", "S(Q) - 1", "S(Q) - 1"},
    {MeasuredQuantity::gr, "gr", "gr", "g(r), tending to 1", "g(r) - 1", "g(r)"},
    {MeasuredQuantity::Gr, "Gr", "Gr", "G(r) = 4 pi rho r [g(r) - 1] (1/A^2)", "G(r)", "G(r)"},
    {MeasuredQuantity::Dr, "Dr", "Dr", "D(r) = 4 pi rho r sum_ab c_a c_b b_a b_b [g_ab(r) - 1] (barn/A^2)", "D(r)", "D(r)"},
    {MeasuredQuantity::Tr, "Tr", "Tr", "T(r) = D(r) + 4 pi rho r <b>^2 (barn/A^2)", "T(r) - 4 pi rho r <b>^2", "T(r)"},
};

const QuantityKind& kind_of(MeasuredQuantity quantity) {
  for (const QuantityKind& kind : quantity_kinds)
    if (kind.quantity == quantity) return kind;
  return quantity_kinds[0];
}

// Running mean over the points within width / 2 of each (x rising).
std::vector<double> smoothed(const std::vector<double>& x, const std::vector<double>& y, double width) {
  const std::size_t n = y.size();
  std::vector<double> s(n);
  // The window is the half-open index range [low, high) with its running sum. Both ends only move
  // forward, so the whole pass is linear in the number of points. With x = 0, 1, 2, 3 and width 2,
  // the mean at x = 1 takes the points 0, 1, 2, and the one at x = 0 takes 0 and 1.
  std::size_t low = 0, high = 0;
  double sum = 0;
  for (std::size_t i = 0; i < n; ++i) {
    while (high < n && x[high] <= x[i] + width / 2) sum += y[high++];
    while (x[low] < x[i] - width / 2) sum -= y[low++];
    // The window holds at least point i itself, so the divisor is not 0.
    s[i] = sum / static_cast<double>(high - low);
  }
  return s;
}

double median_step(const std::vector<double>& x) {
  if (x.size() < 2) return 0;
  std::vector<double> steps(x.size() - 1);
  for (std::size_t i = 0; i + 1 < x.size(); ++i) steps[i] = x[i + 1] - x[i];
  // A partial sort is enough for the middle element. With an even number of steps the upper of the
  // two middle ones is taken: 0.1, 0.1, 0.2, 0.5 gives 0.2. A single wide gap in the grid hardly
  // changes the result, unlike a mean.
  std::nth_element(steps.begin(), steps.begin() + static_cast<long>(steps.size() / 2), steps.end());
  return steps[steps.size() / 2];
}

// The vertex of the parabola through three points (x rising).
double vertex(double x0, double y0, double x1, double y1, double x2, double y2) {
  // Solves y = a x^2 + b x + c for a and b. The points (0,0), (1,2), (2,1) give d = -2, a = -1.5
  // and b = 3.5, so the vertex lies at 3.5 / 3 = 1.167.
  const double d = (x0 - x1) * (x0 - x2) * (x1 - x2);
  const double a = (x2 * (y1 - y0) + x1 * (y0 - y2) + x0 * (y2 - y1)) / d;
  const double b = (x2 * x2 * (y0 - y1) + x1 * x1 * (y2 - y0) + x0 * x0 * (y1 - y2)) / d;
  // Points on a line or on a parabola open upwards have no maximum, so the middle point stands in.
  if (!(a < 0)) return x1;
  return std::clamp(-b / (2 * a), x0, x2);
}

std::string position_text(const std::optional<double>& x) { return x ? fmt::format("{:.3f}", *x) : "none"; }

}  // namespace

// The comparison is case-sensitive and has to be: "gr" and "Gr" are different quantities.
MeasuredQuantity measured_quantity_from_name(const std::string& name) {
  for (const QuantityKind& kind : quantity_kinds)
    if (name == kind.name) return kind.quantity;
  throw core::ValueError(fmt::format("Unknown measured quantity '{}'; choose one of: {}", name,
                                     fmt::join(measured_quantity_names(), ", ")));
}

const std::vector<std::string>& measured_quantity_names() {
  static const std::vector<std::string> names = [] {
    std::vector<std::string> all;
    for (const QuantityKind& kind : quantity_kinds) all.emplace_back(kind.name);
    return all;
  }();
  return names;
}

std::string measured_quantity_name(MeasuredQuantity quantity) { return kind_of(quantity).name; }
std::string measured_quantity_label(MeasuredQuantity quantity) { return kind_of(quantity).label; }
std::string measured_quantity_description(MeasuredQuantity quantity) { return kind_of(quantity).description; }

bool is_real_space(MeasuredQuantity quantity) {
  return quantity == MeasuredQuantity::gr || quantity == MeasuredQuantity::Gr || quantity == MeasuredQuantity::Dr ||
         quantity == MeasuredQuantity::Tr;
}

// Looks at the part after the first underscore, so the radiation in front is not checked here. The
// key "sq" belongs to two rows and is read as S(Q), never as S(Q) - 1. Keys without a row, such as
// "neutron_Gpr", give no quantity.
std::optional<MeasuredQuantity> quantity_of_key(const std::string& key) {
  const auto underscore = key.find('_');
  if (underscore == std::string::npos) return std::nullopt;
  const std::string what = key.substr(underscore + 1);
  for (const QuantityKind& kind : quantity_kinds)
    if (what == kind.key && kind.quantity != MeasuredQuantity::SqMinus1) return kind.quantity;
  return std::nullopt;
}

// Accepts either form: a key is tried first, and the labels, which contain no underscore, fall
// through to the table below. Those labels must match the ones model_function hands out, character
// for character.
std::optional<MeasuredQuantity> quantity_of_function(const std::string& key_or_label) {
  if (const auto quantity = quantity_of_key(key_or_label)) return quantity;
  static const std::pair<const char*, MeasuredQuantity> labels[] = {
      {"Neutron S(Q)", MeasuredQuantity::Sq}, {"X-ray S(Q)", MeasuredQuantity::Sq},
      {"Neutron F(Q)", MeasuredQuantity::Fq}, {"X-ray F(Q)", MeasuredQuantity::Fq},
      {"Neutron i(Q)", MeasuredQuantity::Iq}, {"X-ray i(Q)", MeasuredQuantity::Iq},
      {"Neutron g(r)", MeasuredQuantity::gr}, {"X-ray g(r)", MeasuredQuantity::gr},
      {"Neutron G(r)", MeasuredQuantity::Gr}, {"X-ray G(r)", MeasuredQuantity::Gr},
      {"Neutron D(r)", MeasuredQuantity::Dr}, {"Neutron T(r), Keen", MeasuredQuantity::Tr}};
  for (const auto& [label, quantity] : labels)
    if (key_or_label == label) return quantity;
  return std::nullopt;
}

bool is_xray_function(const std::string& key_or_label) {
  return key_or_label.starts_with("xray") || key_or_label.starts_with("X-ray");
}

// D(r) and T(r) are refused for X-rays here, before a key is built that model_function does not
// know.
std::string model_key_for(MeasuredQuantity quantity, bool neutron) {
  if (!neutron && (quantity == MeasuredQuantity::Dr || quantity == MeasuredQuantity::Tr))
    throw core::ValueError(fmt::format("{} is a neutron function (scattering lengths); compare it with a neutron "
                                       "function, not an X-ray one",
                                       kind_of(quantity).name));
  return fmt::format("{}_{}", neutron ? "neutron" : "xray", kind_of(quantity).key);
}

ModelFunction model_in_quantity(const core::PdfGroup& pdf, const Composition& composition, MeasuredQuantity quantity,
                                bool neutron, const std::optional<TransformChoice>& transform) {
  ModelFunction f = model_function(pdf, composition, model_key_for(quantity, neutron), transform);
  // The model was computed as S(Q), because both quantities share its key; the shift by 1 and the
  // matching label and formula are applied afterwards.
  if (quantity == MeasuredQuantity::SqMinus1) {
    for (double& v : f.y) v -= 1.0;
    f.label += " - 1";
    f.formula = "S(Q) - 1";
  }
  return f;
}

// The value about which the quantity oscillates at x. It is a constant or proportional to x, which
// compare_with_measured relies on when it stores it as a line. For T(r) with rho = 0.05, <b> = 6
// fm and r = 2 it is 4 pi * 0.05 * 2 * 36 / 100 = 0.452.
double constant_part(MeasuredQuantity quantity, const Composition& composition, double x) {
  switch (quantity) {
    case MeasuredQuantity::Sq:
    case MeasuredQuantity::gr:
      return 1.0;
    case MeasuredQuantity::Tr:
      return 4.0 * pi * composition.rho * x * composition.mean_b * composition.mean_b / 100.0;  // fm^2 -> barn
    default:
      return 0.0;
  }
}

// Smooths the curve, collects the maxima that stand out enough, and reports the one at the lowest
// x and the highest one, which may be the same peak. It expects the oscillating part of a
// function, since maxima at or below zero are skipped.
PeakPositions peak_positions(const std::vector<double>& x, const std::vector<double>& y, double width) {
  PeakPositions peaks;
  const std::size_t n = std::min(x.size(), y.size());
  if (n < 3) return peaks;
  const std::vector<double> s = smoothed(x, std::vector<double>(y.begin(), y.begin() + static_cast<long>(n)), width);
  const auto [low, high] = std::minmax_element(s.begin(), s.end());
  // A peak must rise by a tenth of the smoothed curve's full span: values from -1 to 2 ask for
  // 0.3. A flat curve has no span and returns without peaks.
  const double needed = 0.1 * (*high - *low);
  if (!(needed > 0)) return peaks;
  std::optional<std::size_t> first, main;
  for (std::size_t i = 1; i + 1 < n; ++i) {
    // Strict on the left and not on the right, so a flat top is considered once, at its left end.
    // The end points are left out because they lack a neighbour.
    if (!(s[i] > s[i - 1] && s[i] >= s[i + 1] && s[i] > 0)) continue;
    // Prominence: the peak's height above the higher of the lowest points
    // on each side before a higher point (or the end).
    double left = s[i], right = s[i];
    // The test comes before the decrement takes effect, so the unsigned index stops at 0 without
    // wrapping round in the loop body.
    for (std::size_t j = i; j-- > 0 && s[j] <= s[i];) left = std::min(left, s[j]);
    for (std::size_t j = i + 1; j < n && s[j] <= s[i]; ++j) right = std::min(right, s[j]);
    // A peak of height 1.0 whose lowest points are 0.2 on the left and 0.6 on the right has a
    // prominence of 1.0 - 0.6 = 0.4.
    if (s[i] - std::max(left, right) < needed) continue;
    if (!first) first = i;
    // Strictly higher, so of two equally high peaks the one at lower x stays the main peak.
    if (!main || s[i] > s[*main]) main = i;
  }
  // Refines the position between grid points from the smoothed values. The neighbours i - 1 and i
  // + 1 exist because the search left out both ends.
  const auto place = [&](std::size_t i) { return vertex(x[i - 1], s[i - 1], x[i], s[i], x[i + 1], s[i + 1]); };
  if (first) peaks.first = place(*first);
  if (main) peaks.main = place(*main);
  return peaks;
}

Comparison compare_with_measured(const core::PdfGroup& pdf, const Composition& composition,
                                 const MeasuredCurve& measured, MeasuredQuantity quantity, bool neutron,
                                 const std::optional<TransformChoice>& transform, bool fit_offset) {
  Comparison out;
  out.quantity = quantity;
  out.model = model_in_quantity(pdf, composition, quantity, neutron, transform);
  // Two evaluations fix the line: its value at x = 0 and its rise up to x = 1. The export uses it
  // to rebuild the constant part at each measured point.
  out.constant = constant_part(quantity, composition, 0.0);
  out.slope = constant_part(quantity, composition, 1.0) - out.constant;
  // Works on a copy, because out.model must keep the full function for the report and the export.
  std::vector<double> model_part = out.model.y;
  for (std::size_t k = 0; k < model_part.size(); ++k)
    model_part[k] -= constant_part(quantity, composition, out.model.x[k]);
  MeasuredCurve measured_part = measured;
  for (std::size_t k = 0; k < measured_part.y.size(); ++k)
    measured_part.y[k] -= constant_part(quantity, composition, measured_part.x[k]);
  // Both curves go in without their constant part, so a fitted scale acts on the oscillations and
  // does not stretch the level they tend to.
  out.agreement = curve_agreement(out.model.x, model_part, measured_part, fit_offset);
  // Without an agreement there is no common range either, so the peaks stay empty.
  if (!out.agreement) return out;
  // Peaks over the range both cover only, so neither finds one the other cannot have.
  const double low = out.agreement->x_low, high = out.agreement->x_high;
  // One smoothing width for both, from the coarser grid.
  const double width = 5 * std::max(median_step(out.model.x), median_step(measured.x));
  // Cuts a curve to the common range and searches it with the shared width. Median steps of 0.02
  // and 0.05 give a width of 5 * 0.05 = 0.25 for both, so neither curve is smoothed over a wider
  // stretch than the other.
  const auto inside = [low, high, width](const std::vector<double>& x, const std::vector<double>& y) {
    std::vector<double> xs, ys;
    for (std::size_t k = 0; k < x.size(); ++k)
      if (x[k] >= low && x[k] <= high) {
        xs.push_back(x[k]);
        ys.push_back(y[k]);
      }
    return peak_positions(xs, ys, width);
  };
  out.model_peaks = inside(out.model.x, model_part);
  out.measured_peaks = inside(measured_part.x, measured_part.y);
  return out;
}

std::vector<std::string> comparison_lines(const Comparison& comparison, const MeasuredCurve& measured) {
  const QuantityKind& kind = kind_of(comparison.quantity);
  std::vector<std::string> lines;
  const std::string head =
      fmt::format("{} against {} (model interpolated to the measured points): ", comparison.model.label, measured.name);
  // The peak and fit lines need the agreement, so the report ends after this one line.
  if (!comparison.agreement) {
    lines.push_back(head + "no measured point inside the model's range");
    return lines;
  }
  const CurveAgreement& a = *comparison.agreement;
  lines.push_back(head + agreement_text(a));
  const bool real = is_real_space(comparison.quantity);
  const char* unit = real ? "A" : "1/A";
  lines.push_back(fmt::format("  measured {}, the model converted to it: {}{}", kind.name, comparison.model.formula,
                              comparison.model.unit.empty() ? "" : fmt::format(" [{}]", comparison.model.unit)));
  lines.push_back(fmt::format("  R and chi2/N on {} over {} {:.4g} ... {:.4g} {} ({} points, {} with an error)",
                              kind.oscillating, real ? "r" : "Q", a.x_low, a.x_high, unit, a.points,
                              a.weighted_points));
  lines.push_back("  fitted " + scaled_agreement_text(a));
  lines.push_back(fmt::format("  {}: model {}, measured {} {}; main peak: model {}, measured {} {}",
                              real ? "first peak" : "FSDP", position_text(comparison.model_peaks.first),
                              position_text(comparison.measured_peaks.first), unit,
                              position_text(comparison.model_peaks.main),
                              position_text(comparison.measured_peaks.main), unit));
  return lines;
}

std::string comparison_export_text(const Comparison& comparison, const MeasuredCurve& measured,
                                   const std::string& data_name) {
  std::vector<std::string> details = comparison_lines(comparison, measured);
  // The lines are indented for the printed report; in the export header they start at the margin.
  for (std::string& line : details) line.erase(0, line.find_first_not_of(' '));
  std::string text = plot_export_header("Model and measured data", data_name, details);
  const ModelFunction& model = comparison.model;
  const bool real = is_real_space(comparison.quantity);
  const std::string unit = model.unit.empty() ? "" : fmt::format(" ({})", model.unit);
  const std::string what = measured_quantity_name(comparison.quantity);
  text += fmt::format("{}, measured {}{}, error{}, model {}{}, fitted model {}{}\n",
                      real ? "r (Angstrom)" : "Q (Angstrom^(-1))", what, unit, unit, what, unit, what, unit);
  const CurveAgreement fit = comparison.agreement.value_or(CurveAgreement{});
  const std::size_t n = model.x.size();
  // The index of the model interval moves forward only, so the measured x must be rising. It stops
  // at n - 2, which keeps k + 1 a valid index.
  std::size_t k = 0;
  for (std::size_t i = 0; i < measured.x.size() && n >= 2; ++i) {
    const double x = measured.x[i];
    // Measured points outside the model's grid get no row, as the model is interpolated and not
    // extended.
    if (x < model.x.front() || x > model.x[n - 1]) continue;
    while (k + 2 < n && model.x[k + 1] < x) ++k;
    // Linear interpolation: between x = 1.0 and 1.1 the point 1.025 has t = 0.25, so model values
    // 2 and 4 give 2.5. Two grid points at the same x give t = 0 instead of a division by zero.
    const double t = model.x[k + 1] > model.x[k] ? (x - model.x[k]) / (model.x[k + 1] - model.x[k]) : 0.0;
    const double y = model.y[k] + t * (model.y[k + 1] - model.y[k]);
    // The fit scales the oscillating part; the constant part stays as it is.
    const double c = comparison.constant + comparison.slope * x;
    // With c = 1, y = 1.5, a scale of 0.8 and an offset of 0.05 this is 1 + 0.4 + 0.05 = 1.45. An
    // offset that was not fitted counts as 0.
    const double fitted = c + fit.scale * (y - c) + fit.offset.value_or(0.0);
    // A curve without errors still gets its error column, filled with 0, so the columns match the
    // heading.
    text += fmt::format("{:>10.7f}, {:>14.7g}, {:>12.7g}, {:>14.7g}, {:>14.7g}\n", x, measured.y[i],
                        measured.errors ? (*measured.errors)[i] : 0.0, y, fitted);
  }
  return text;
}

}  // namespace vitrel::computation
