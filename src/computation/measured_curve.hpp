#pragma once
// A measured curve (S(Q), F(Q), i(Q), g(r), G(r) ...) as written by neutron and
// X-ray reduction software (Gudrun/NIMROD, RMCProfile, plain text), and its
// agreement with a model curve. The model is interpolated linearly to the
// measured abscissae inside its own range; measured points outside it take no part.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"

namespace vitrel::computation {

struct MeasuredCurve {
  std::string name;  // the file's base name, for legends
  std::vector<double> x, y;
  // One standard deviation per point; 0 where the file gives none (such a
  // point counts in R but not in chi2).
  std::optional<std::vector<double>> errors;
  // Detector groups in the file (x, then value and error per group) and the
  // one read, from 1.
  int groups = 1;
  int group = 1;
};

// A file of several detector groups read without saying which.
class MeasuredGroupsError : public core::ValueError {
 public:
  MeasuredGroupsError(const std::string& message, int groups) : core::ValueError(message), groups(groups) {}
  int groups;
};

// The kinds of files read, for file dialogs and help texts; the reader itself
// goes by content, so an extension never decides anything.
struct MeasuredFormat {
  const char* label;
  std::vector<const char*> extensions;  // without the dot
};
const std::vector<MeasuredFormat>& measured_formats();
// "Gudrun/NIMROD (*.mint01 *.dcs01 ...);;RMCProfile (...);;...;;All files (*)".
std::string measured_file_filter();

// Text with x, y and an optional error per line, separated by blanks, tabs or
// commas; Fortran exponents (1.5D-02) are read. Skipped: empty lines, lines
// starting with '#' or '!', and before the first data line a count line (one
// integer, RMCProfile's number of points, checked) and header or title lines
// that do not start with a number. A data line with two fields in a file with
// errors has error 0. core::ValueError names the line and the rule broken:
// a field count other than 2 or 3, a field that is not a finite number, a
// negative error, abscissae that do not increase, text after the data started,
// a count that differs from the lines that follow, fewer than two points.
// Gudrun's .dcs01 has x, then value and error per detector group on each
// line (an odd number of columns, five or more): `group` (from 1) picks one,
// and the curve's name gets " group N". Without a group (0) such a file is a
// MeasuredGroupsError saying how many groups it holds; a group the file does
// not have is a ValueError.
MeasuredCurve parse_measured_curve(std::string_view text, const std::string& name, int group = 0);
// The same for a file; core::FileSystemError when it cannot be read.
MeasuredCurve read_measured_curve(const std::string& path, int group = 0);
// The detector groups of a file by its first data line (1 for x, y and x, y,
// error), for choosers; the same errors as reading it.
int measured_group_count(const std::string& path);

struct CurveAgreement {
  int points = 0;            // measured points inside the model's range
  double x_low = 0, x_high = 0;  // the first and last of them
  double r_factor = 0;       // sqrt( sum (model - measured)^2 / sum measured^2 )
  // sum ((model - measured) / error)^2 / weighted_points over the points with
  // an error above zero; absent when there are none.
  std::optional<double> chi2;
  int weighted_points = 0;
  // model * scale (+ offset) fitted to the measured points by least squares,
  // and R and chi2/N of that fitted model.
  double scale = 1;
  std::optional<double> offset;
  double r_scaled = 0;
  std::optional<double> chi2_scaled;
};

// Absent when fewer than two model points, no measured point inside the
// model's range, or only zero measured values there (R undefined). With
// `fit_offset` the fit is model * scale + offset, else model * scale.
std::optional<CurveAgreement> curve_agreement(const std::vector<double>& model_x, const std::vector<double>& model_y,
                                              const MeasuredCurve& measured, bool fit_offset = false);

// "R = 0.0123 over 240 points" plus ", chi2/N = 1.87" with errors.
std::string agreement_text(const CurveAgreement& agreement);
// "scale 0.953: R = 0.0456, chi2/N = 1.2" (with ", offset -0.01" when fitted).
std::string scaled_agreement_text(const CurveAgreement& agreement);

}  // namespace vitrel::computation
