#pragma once
// A model compared with a measured curve as diffractionists report it: the
// user says which quantity the file holds, the model is converted to that
// quantity with its own weights and density (the data never change), and
// R, chi2/N and the fitted scale are computed on the oscillating part
// (S - 1, g - 1, F, i, G, D, T less its average-density line) over the range
// both cover. The first sharp diffraction peak (first peak in r) and the
// main peak of each are found the same way on both.
#include <optional>
#include <string>
#include <vector>

#include "computation/diffraction_functions.hpp"
#include "computation/measured_curve.hpp"

namespace vitrel::computation {

enum class MeasuredQuantity { Iq, Fq, Sq, SqMinus1, gr, Gr, Dr, Tr };

// "iq", "fq", "sq", "sq-1", "gr", "Gr", "Dr", "Tr"; ValueError naming the
// choices for another name.
MeasuredQuantity measured_quantity_from_name(const std::string& name);
const std::vector<std::string>& measured_quantity_names();
std::string measured_quantity_name(MeasuredQuantity quantity);
// "i(Q)", "S(Q) - 1", ..., for choosers.
std::string measured_quantity_label(MeasuredQuantity quantity);
// "i(Q) = <b>^2 [S(Q) - 1]" ..., for help texts and choosers.
std::string measured_quantity_description(MeasuredQuantity quantity);
bool is_real_space(MeasuredQuantity quantity);
// The quantity a total-function key stands for (neutron_iq -> iq, xray_Gr ->
// Gr); absent for keys without one (neutron_Gpr).
std::optional<MeasuredQuantity> quantity_of_key(const std::string& key);
// The same for a function's key or label, and the total views ("Neutron S(Q)",
// "X-ray F(Q)", "Neutron g(r)", "Neutron G(r)"); X-ray when it starts so.
std::optional<MeasuredQuantity> quantity_of_function(const std::string& key_or_label);
bool is_xray_function(const std::string& key_or_label);
// The model's function key holding `quantity` (sq-1 comes from *_sq); X-ray
// D(r) and T(r) are a ValueError (they are defined with neutron weights).
std::string model_key_for(MeasuredQuantity quantity, bool neutron);

// The model function converted to `quantity`.
ModelFunction model_in_quantity(const core::PdfGroup& pdf, const Composition& composition, MeasuredQuantity quantity,
                                bool neutron, const std::optional<TransformChoice>& transform = std::nullopt);

// What is subtracted from a curve of `quantity` to leave its oscillating part
// at x: 1 for S(Q) and g(r), 4 pi rho r <b>^2 for T(r), else 0.
double constant_part(MeasuredQuantity quantity, const Composition& composition, double x);

struct PeakPositions {
  std::optional<double> first;  // lowest-x peak: the FSDP in Q, the nearest-neighbour peak in r
  std::optional<double> main;   // the highest peak
};
// Peaks of an oscillating part (x rising): local maxima above zero of the
// running mean over `width` whose prominence is at least a tenth of the
// curve's span, placed by a parabola through the maximum and its neighbours.
// Comparisons smooth model and data over the same width, five steps of the
// coarser grid, so noise makes no peaks and both are placed alike.
PeakPositions peak_positions(const std::vector<double>& x, const std::vector<double>& y, double width);

struct Comparison {
  MeasuredQuantity quantity = MeasuredQuantity::Sq;
  ModelFunction model;                      // in the quantity, as drawn
  double constant = 0, slope = 0;           // its constant part: constant + slope x
  std::optional<CurveAgreement> agreement;  // on the oscillating parts
  PeakPositions model_peaks, measured_peaks;  // over the range both cover
};

Comparison compare_with_measured(const core::PdfGroup& pdf, const Composition& composition,
                                 const MeasuredCurve& measured, MeasuredQuantity quantity, bool neutron,
                                 const std::optional<TransformChoice>& transform = std::nullopt,
                                 bool fit_offset = false);

// The report: the agreement line, the range, the fitted scale, the peaks.
std::vector<std::string> comparison_lines(const Comparison& comparison, const MeasuredCurve& measured);

// A text export: the report in the header, then per measured point inside
// the model's range x, measured, error, model, fitted model (units in the
// column names).
std::string comparison_export_text(const Comparison& comparison, const MeasuredCurve& measured,
                                   const std::string& data_name);

}  // namespace vitrel::computation
