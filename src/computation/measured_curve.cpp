/*
 * Turns the text of a measured data file into a curve and scores a model curve against it. Raw
 * text is cut into lines, lines into fields and fields into numbers, and one parser checks each of
 * these steps while it fills the curve. Reading a file, parsing a string and counting detector
 * groups all go through that parser, so they accept and reject the same content. The agreement
 * code then relies on what the parser guarantees: x strictly rising and, when errors are present,
 * one non-negative error per point. Broken input is reported by exceptions, while an agreement
 * that cannot be defined is an empty optional.
 */
#include "computation/measured_curve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// A run of separators counts as one, so an empty CSV cell disappears: "1,,2" gives two fields, not
// three. The fields are views into the line and must not outlive its text.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  auto separator = [](char c) { return c == ' ' || c == '\t' || c == ',' || c == '\r'; };
  while (i < line.size()) {
    while (i < line.size() && separator(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !separator(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// The whole field must be consumed, so "1.5abc" is no number. from_chars ignores the locale but
// rejects a leading plus, which is why that is stripped first. Infinity, NaN and out-of-range
// values also come back empty.
std::optional<double> number_of(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  // Fortran writes 1.5D-02 for double precision.
  std::string fortran;
  if (field.find_first_of("Dd") != std::string_view::npos) {
    fortran.assign(field);
    std::replace_if(fortran.begin(), fortran.end(), [](char c) { return c == 'D' || c == 'd'; }, 'E');
    // The field now points into the local string, which therefore has to be declared outside this
    // block to live until the conversion.
    field = fortran;
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

// RMCProfile's first line: the number of points, digits only.
std::optional<std::size_t> count_of(const std::vector<std::string_view>& fields) {
  // Nine characters at most keeps the count small. Parsing into an unsigned type rejects "-5", and
  // the check for a full match rejects "1.5".
  if (fields.size() != 1 || fields[0].size() > 9) return std::nullopt;
  std::size_t count = 0;
  const auto [end, ec] = std::from_chars(fields[0].data(), fields[0].data() + fields[0].size(), count);
  if (ec != std::errc() || end != fields[0].data() + fields[0].size()) return std::nullopt;
  return count;
}

[[noreturn]] void fail(const std::string& name, int line, const std::string& rule) {
  throw core::ValueError(fmt::format("{}, line {}: {}", name, line, rule));
}

}  // namespace

const std::vector<MeasuredFormat>& measured_formats() {
  static const std::vector<MeasuredFormat> formats = {
      {"Gudrun/NIMROD", {"mint01", "mdcs01", "dcs01", "soq", "gr"}},
      {"RMCProfile", {"sq", "fq", "gr"}},
      {"Text", {"txt", "dat", "csv", "xy"}},
  };
  return formats;
}

std::string measured_file_filter() {
  std::vector<std::string> all, parts;
  // An extension shared by two formats, such as gr, appears under each format but only once in the
  // combined "Measured data" entry.
  for (const MeasuredFormat& format : measured_formats()) {
    std::vector<std::string> patterns;
    for (const char* extension : format.extensions) {
      const std::string pattern = fmt::format("*.{}", extension);
      patterns.push_back(pattern);
      if (std::find(all.begin(), all.end(), pattern) == all.end()) all.push_back(pattern);
    }
    parts.push_back(fmt::format("{} ({})", format.label, fmt::join(patterns, " ")));
  }
  parts.insert(parts.begin(), fmt::format("Measured data ({})", fmt::join(all, " ")));
  parts.emplace_back("All files (*)");
  return fmt::format("{}", fmt::join(parts, ";;"));
}

namespace {

// The groups a data line's column count stands for; 0 for a count that is none.
int groups_of_columns(std::size_t columns) {
  if (columns == 2 || columns == 3) return 1;
  // One column is x and the rest are value and error pairs, so 7 columns give (7 - 1) / 2 = 3
  // groups, while 4 or 6 columns fit no layout.
  if (columns >= 5 && columns % 2 == 1) return static_cast<int>((columns - 1) / 2);
  return 0;
}

// With `count_only` the text is read up to its first data line only.
MeasuredCurve parse(std::string_view text, const std::string& name, int group, bool count_only) {
  MeasuredCurve curve;
  curve.name = name;
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);  // a byte-order mark
  std::size_t first_columns = 0;  // of the first data line
  std::optional<std::size_t> count;
  int count_line = 0, line_number = 0, content_lines = 0;
  std::vector<double> errors;
  bool any_error = false;
  std::size_t pos = 0;
  // The columns read: x, then the group's value and error.
  std::size_t value_column = 1, error_column = 2;
  while (pos <= text.size()) {
    // Without a further newline, find returns npos and min clamps it to the end of the text. pos
    // then passes the size and the loop ends, so a last line without a newline is still read.
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    const auto first = line.find_first_not_of(" \t\r");
    if (first == std::string_view::npos || line[first] == '#' || line[first] == '!') continue;
    const auto fields = fields_of(line);
    if (fields.empty()) continue;  // separators only, as an empty CSV row
    ++content_lines;
    // Zero means that no data line has been seen yet. Count lines and headers are tolerated only
    // in this state; afterwards every content line must be data.
    if (first_columns == 0) {
      if (content_lines == 1)
        if (const auto n = count_of(fields)) {
          count = n;
          count_line = line_number;
          continue;
        }
      if (!number_of(fields[0])) continue;  // a header or title line
      curve.groups = groups_of_columns(fields.size());
      if (curve.groups == 0)
        fail(name, line_number,
             fmt::format("expected 2 columns (x, y) or 3 (x, y, error), or an odd number from 5 (x, then value "
                         "and error per detector group), found {}",
                         fields.size()));
      first_columns = fields.size();
      // Returning before the group checks lets a caller learn the number of groups without having
      // to choose one first.
      if (count_only) return curve;
      if (curve.groups > 1 && group == 0)
        throw MeasuredGroupsError(
            fmt::format("{} holds {} detector groups (x, then value and error per group): choose one, 1 to {}",
                        name, curve.groups, curve.groups),
            curve.groups);
      if (group > curve.groups)
        throw core::ValueError(curve.groups == 1
                                   ? fmt::format("{} holds one curve, not detector groups: there is no group {}",
                                                 name, group)
                                   : fmt::format("{} holds {} detector groups: there is no group {}", name,
                                                 curve.groups, group));
      // Group 0 gets this far only for a one-curve file, where it means group 1.
      curve.group = std::max(group, 1);
      // Column 0 is x, so group 2 has its value in column 3 and its error in column 4.
      value_column = 2 * static_cast<std::size_t>(curve.group) - 1;
      error_column = value_column + 1;
    } else if (curve.groups > 1 ? fields.size() != first_columns : fields.size() != 2 && fields.size() != 3) {
      fail(name, line_number,
           fmt::format("expected {} columns like the first data line, found {}", first_columns, fields.size()));
    }
    // Padding to three values gives a two-column line an error of 0 and keeps error_column a valid
    // index.
    std::vector<double> values(std::max<std::size_t>(fields.size(), 3), 0.0);
    for (std::size_t c = 0; c < fields.size(); ++c) {
      const auto value = number_of(fields[c]);
      if (!value) fail(name, line_number, fmt::format("'{}' is not a number", fields[c]));
      values[c] = *value;
    }
    // Equal x values are refused as well, because the interpolation walks forward through the
    // points and never turns back.
    if (!curve.x.empty() && !(values[0] > curve.x.back()))
      fail(name, line_number, "the x values must increase from line to line");
    if (values[error_column] < 0)
      fail(name, line_number,
           curve.groups > 1 ? fmt::format("the error of group {} (column {}) cannot be negative", curve.group,
                                          error_column + 1)
                            : std::string("the error (third column) cannot be negative"));
    any_error = any_error || fields.size() > error_column;
    curve.x.push_back(values[0]);
    curve.y.push_back(values[value_column]);
    errors.push_back(values[error_column]);
  }
  if (count && *count != curve.x.size())
    fail(name, count_line,
         fmt::format("the count line says {} points but {} data lines follow", *count, curve.x.size()));
  if (curve.x.size() < 2)
    throw core::ValueError(fmt::format("{}: fewer than two data points (lines of x, y and an optional error)", name));
  // Errors stay absent if no line had an error column. If only some lines had one, the others keep
  // the padded 0.
  if (any_error) curve.errors = std::move(errors);
  if (curve.groups > 1) curve.name += fmt::format(" group {}", curve.group);
  return curve;
}

std::string text_of(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::FileSystemError(fmt::format("Cannot open '{}'", path));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw core::FileSystemError(fmt::format("Cannot read '{}'", path));
  return text.str();
}

}  // namespace

MeasuredCurve parse_measured_curve(std::string_view text, const std::string& name, int group) {
  if (group < 0) throw core::ValueError(fmt::format("{}: detector groups count from 1, not {}", name, group));
  return parse(text, name, group, false);
}

MeasuredCurve read_measured_curve(const std::string& path, int group) {
  return parse_measured_curve(text_of(path), std::filesystem::path(path).filename().string(), group);
}

int measured_group_count(const std::string& path) {
  const std::string name = std::filesystem::path(path).filename().string();
  const std::string text = text_of(path);
  // The first pass stops at the first data line. The second asks for group 1, which every accepted
  // layout has, so it cannot fail for want of a choice.
  const int groups = parse(text, name, 0, true).groups;
  (void)parse(text, name, 1, false);  // the rest of the file is checked too
  return groups;
}

std::optional<CurveAgreement> curve_agreement(const std::vector<double>& model_x, const std::vector<double>& model_y,
                                              const MeasuredCurve& measured, bool fit_offset) {
  const std::size_t n = std::min(model_x.size(), model_y.size());
  if (n < 2) return std::nullopt;
  // The model at the measured points inside its range.
  std::vector<double> m, d, e;
  double x_low = 0, x_high = 0;
  std::size_t k = 0;  // model interval [k, k + 1] holding the point; x rise in both curves
  // k only moves forward, which needs x rising in both curves, and it stops at n - 2 so that k + 1
  // stays valid. With model x 0, 1, 2 and y 0, 10, 20, a point at 1.5 moves k to 1, t is 0.5 and
  // the model value is 15.
  for (std::size_t i = 0; i < measured.x.size(); ++i) {
    const double x = measured.x[i];
    if (x < model_x.front() || x > model_x[n - 1]) continue;
    while (k + 2 < n && model_x[k + 1] < x) ++k;
    const double x0 = model_x[k], x1 = model_x[k + 1];
    // A repeated model x would divide by zero; the left value is taken instead.
    const double t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0;
    m.push_back(model_y[k] + t * (model_y[k + 1] - model_y[k]));
    d.push_back(measured.y[i]);
    e.push_back(measured.errors ? (*measured.errors)[i] : 0.0);
    if (m.size() == 1) x_low = x;
    x_high = x;
  }
  double squared_measured = 0;
  for (const double v : d) squared_measured += v * v;
  // The sum of squared measured values is the divisor of R, so it must not be zero.
  if (m.empty() || squared_measured == 0) return std::nullopt;

  CurveAgreement result;
  result.points = static_cast<int>(m.size());
  result.x_low = x_low;
  result.x_high = x_high;
  for (const double sigma : e) result.weighted_points += sigma > 0 ? 1 : 0;
  // Used for the model as it is and again after the fit, with the same divisors, so both results
  // compare directly. It reads weighted_points, which must be counted beforehand, and leaves chi2
  // empty when that is zero.
  const auto figures = [&](double scale, double offset, double& r, std::optional<double>& chi2) {
    double squared_difference = 0, sum = 0;
    for (std::size_t i = 0; i < m.size(); ++i) {
      const double difference = scale * m[i] + offset - d[i];
      squared_difference += difference * difference;
      if (e[i] > 0) sum += (difference / e[i]) * (difference / e[i]);
    }
    r = std::sqrt(squared_difference / squared_measured);
    if (result.weighted_points > 0) chi2 = sum / result.weighted_points;
  };
  figures(1.0, 0.0, result.r_factor, result.chi2);

  // Least squares, unweighted like R: scale = sum m d / sum m^2, or the
  // straight-line fit d ~ scale m + offset.
  double sm = 0, sd = 0, smm = 0, smd = 0;
  for (std::size_t i = 0; i < m.size(); ++i) {
    sm += m[i];
    sd += d[i];
    smm += m[i] * m[i];
    smd += m[i] * d[i];
  }
  const double count = static_cast<double>(m.size());
  double offset = 0;
  if (fit_offset) {
    // The determinant vanishes for a constant model or a single point, where no slope can be
    // found. For m = 1, 2 and d = 3, 5 it is 2 * 5 - 9 = 1, giving scale (2 * 13 - 3 * 8) / 1 = 2
    // and offset (8 - 2 * 3) / 2 = 1.
    const double det = count * smm - sm * sm;
    if (det > 0 && m.size() >= 2) {
      result.scale = (count * smd - sm * sd) / det;
      offset = (sd - result.scale * sm) / count;
    } else {  // a constant model: only the offset moves
      result.scale = 1;
      offset = (sd - sm) / count;
    }
    // Set only when an offset was requested, which is how the text output knows whether to print
    // one.
    result.offset = offset;
  } else {
    // A model that is zero at all the points has no best scale, so 1 is kept.
    result.scale = smm > 0 ? smd / smm : 1.0;
  }
  figures(result.scale, offset, result.r_scaled, result.chi2_scaled);
  return result;
}

std::string agreement_text(const CurveAgreement& agreement) {
  std::string text = fmt::format("R = {:.4f} over {} points", agreement.r_factor, agreement.points);
  if (agreement.chi2) text += fmt::format(", chi2/N = {:.4g}", *agreement.chi2);
  return text;
}

std::string scaled_agreement_text(const CurveAgreement& agreement) {
  std::string text = fmt::format("scale {:.4g}", agreement.scale);
  if (agreement.offset) text += fmt::format(", offset {:.4g}", *agreement.offset);
  text += fmt::format(": R = {:.4f}", agreement.r_scaled);
  if (agreement.chi2_scaled) text += fmt::format(", chi2/N = {:.4g}", *agreement.chi2_scaled);
  return text;
}

}  // namespace vitrel::computation
