#pragma once
// A measured curve (S(Q), F(Q), g(r), G(r) ...) as written by neutron and
// X-ray reduction software, and its agreement with a model curve. The model
// is interpolated linearly to the measured abscissae inside its own range;
// measured points outside it take no part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vitrel::computation {

struct MeasuredCurve {
  std::string name;  // the file's base name, for legends
  std::vector<double> x, y;
  std::optional<std::vector<double>> errors;  // one standard deviation per point
};

// Text with two or three columns per line (x, y, error), separated by blanks,
// tabs or commas; empty lines and lines starting with '#' are skipped.
// core::ValueError names the line and the rule broken: a line of another
// column count than the first, a field that is not a finite number, an error
// that is not positive, abscissae that do not increase, fewer than two points.
MeasuredCurve parse_measured_curve(std::string_view text, const std::string& name);
// The same for a file; core::FileSystemError when it cannot be read.
MeasuredCurve read_measured_curve(const std::string& path);

struct CurveAgreement {
  int points = 0;       // measured points inside the model's range
  double r_factor = 0;  // sqrt( sum (model - measured)^2 / sum measured^2 )
  // sum ((model - measured) / error)^2 / points, with an error column only
  std::optional<double> chi2;
};

// Absent when fewer than two model points, no measured point inside the
// model's range, or only zero measured values there (R undefined).
std::optional<CurveAgreement> curve_agreement(const std::vector<double>& model_x, const std::vector<double>& model_y,
                                              const MeasuredCurve& measured);

// "R = 0.0123 over 240 points" plus ", chi2/N = 1.87" with errors.
std::string agreement_text(const CurveAgreement& agreement);

}  // namespace vitrel::computation
