/*
 * Turns text columns into a strictly ascending curve and measures how far a model curve lies from
 * it. Reading a file only loads the bytes and hands them to the text parser, so both entry points
 * apply the same rules. The comparison relies on what the parser guarantees: ascending x lets it
 * sweep the model once, and positive errors can be divided by.
 */
#include "computation/measured_curve.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/errors.hpp"

namespace vitrel::computation {

namespace {

// Runs of separators count as one, so "1.0, 2.5" gives two fields and so does "1,,2". The returned
// views point into the caller's text, which must outlive them.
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

// `from_chars` does not accept a leading plus, hence its removal. The whole field must be
// consumed, so "1.5x" is refused, and the finite check turns away "inf" and "nan", which
// `from_chars` does parse.
std::optional<double> number_of(std::string_view field) {
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  double value = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), value);
  if (ec != std::errc() || end != field.data() + field.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

[[noreturn]] void fail(const std::string& name, int line, const std::string& rule) {
  throw core::ValueError(fmt::format("{}, line {}: {}", name, line, rule));
}

}  // namespace

MeasuredCurve parse_measured_curve(std::string_view text, const std::string& name) {
  MeasuredCurve curve;
  curve.name = name;
  std::size_t columns = 0;
  int line_number = 0;
  std::size_t pos = 0;
  // The bound is inclusive so that text without a final newline, and empty text, still pass
  // through. "a\n" gives two lines, "a" and an empty one; then `pos` is 3, past the size of 2, and
  // the loop ends.
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find('\n', pos), text.size());
    const std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++line_number;
    const auto first = line.find_first_not_of(" \t\r");
    // Skipped lines have already been counted, so line numbers in messages match the file. A comma
    // is not blank here: a line of commas alone is a data line with no fields.
    if (first == std::string_view::npos || line[first] == '#') continue;
    const auto fields = fields_of(line);
    // Zero means no data line has been seen yet; the first one fixes the column count for the
    // rest.
    if (columns == 0) {
      if (fields.size() != 2 && fields.size() != 3)
        fail(name, line_number, fmt::format("expected 2 columns (x, y) or 3 (x, y, error), found {}", fields.size()));
      columns = fields.size();
      if (columns == 3) curve.errors.emplace();
    } else if (fields.size() != columns) {
      fail(name, line_number, fmt::format("expected {} columns like the first data line, found {}", columns,
                                          fields.size()));
    }
    double values[3] = {};
    for (std::size_t c = 0; c < columns; ++c) {
      const auto value = number_of(fields[c]);
      if (!value) fail(name, line_number, fmt::format("'{}' is not a number", fields[c]));
      values[c] = *value;
    }
    // Equal x values are refused too, since `curve_agreement` only moves forward through the
    // model.
    if (!curve.x.empty() && !(values[0] > curve.x.back()))
      fail(name, line_number, "the x values must increase from line to line");
    if (columns == 3 && !(values[2] > 0)) fail(name, line_number, "the error (third column) must be positive");
    curve.x.push_back(values[0]);
    curve.y.push_back(values[1]);
    if (columns == 3) curve.errors->push_back(values[2]);
  }
  if (curve.x.size() < 2)
    throw core::ValueError(fmt::format("{}: fewer than two data points (lines of x, y and an optional error)", name));
  return curve;
}

MeasuredCurve read_measured_curve(const std::string& path) {
  // Binary mode leaves line ends as they are; the parser treats the carriage return as a
  // separator.
  std::ifstream in(path, std::ios::binary);
  if (!in) throw core::FileSystemError(fmt::format("Cannot open '{}'", path));
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) throw core::FileSystemError(fmt::format("Cannot read '{}'", path));
  return parse_measured_curve(text.str(), std::filesystem::path(path).filename().string());
}

std::optional<CurveAgreement> curve_agreement(const std::vector<double>& model_x, const std::vector<double>& model_y,
                                              const MeasuredCurve& measured) {
  // With lists of unequal length the surplus entries are ignored, so the upper limit below is
  // entry n - 1, not the last of `model_x`.
  const std::size_t n = std::min(model_x.size(), model_y.size());
  if (n < 2) return std::nullopt;
  CurveAgreement result;
  double squared_difference = 0, squared_measured = 0, chi2 = 0;
  std::size_t k = 0;  // model interval [k, k + 1] holding the point; x rise in both curves
  for (std::size_t i = 0; i < measured.x.size(); ++i) {
    const double x = measured.x[i];
    if (x < model_x.front() || x > model_x[n - 1]) continue;
    while (k + 2 < n && model_x[k + 1] < x) ++k;
    // `k` stops at n - 2 at the latest, so k + 1 is a valid index. A point exactly on a model
    // abscissa may stay in the interval to its left, with t = 1.
    const double x0 = model_x[k], x1 = model_x[k + 1];
    // Between (1, 10) and (3, 20), x = 1.5 gives t = 0.25 and a model value of 12.5. Coinciding
    // abscissae take t = 0 instead of dividing by zero.
    const double t = x1 > x0 ? (x - x0) / (x1 - x0) : 0.0;
    const double model = model_y[k] + t * (model_y[k + 1] - model_y[k]);
    const double difference = model - measured.y[i];
    squared_difference += difference * difference;
    squared_measured += measured.y[i] * measured.y[i];
    if (measured.errors) chi2 += std::pow(difference / (*measured.errors)[i], 2);
    ++result.points;
  }
  if (result.points == 0 || squared_measured == 0) return std::nullopt;
  result.r_factor = std::sqrt(squared_difference / squared_measured);
  if (measured.errors) result.chi2 = chi2 / result.points;
  return result;
}

std::string agreement_text(const CurveAgreement& agreement) {
  std::string text = fmt::format("R = {:.4f} over {} points", agreement.r_factor, agreement.points);
  if (agreement.chi2) text += fmt::format(", chi2/N = {:.4g}", *agreement.chi2);
  return text;
}

}  // namespace vitrel::computation
